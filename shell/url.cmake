set(TELVA_URL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_host.cpp
)
if(WIN32)
  # The system's ICU, found at run time.
  list(APPEND TELVA_URL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32/url_idna.cpp)
else()
  list(APPEND TELVA_URL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_idna_icu.cpp)
endif()
add_library(telva_url STATIC ${TELVA_URL_SOURCES})
target_include_directories(telva_url PUBLIC ${PROJECT_SOURCE_DIR})
if(NOT WIN32)
  target_link_libraries(telva_url PUBLIC PkgConfig::ICU)
endif()
# The fuzz target compiles these sources again with its own instrumentation.
set_property(GLOBAL PROPERTY TELVA_URL_SOURCES ${TELVA_URL_SOURCES})
