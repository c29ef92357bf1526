add_library(telva_url STATIC url.cpp)
target_include_directories(telva_url PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(telva_url PUBLIC PkgConfig::ICU)
