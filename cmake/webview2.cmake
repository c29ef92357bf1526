# The WebView2 SDK (headers and Microsoft's loader DLL), restored at configure
# time from its NuGet package into the build folder; nothing of it is kept in
# the source tree. Defines the target telva_webview2_sdk and the variables
# TELVA_WEBVIEW2_LOADER_DLL and TELVA_WEBVIEW2_TARGET_VERSION.
set(TELVA_WEBVIEW2_VERSION "1.0.4314.35" CACHE STRING "Version of the WebView2 SDK package")
set(TELVA_WEBVIEW2_SDK "" CACHE PATH
    "An unpacked Microsoft.Web.WebView2 package; empty: restore it with dotnet")

if(NOT TELVA_WEBVIEW2_SDK)
  set(restore_dir ${CMAKE_BINARY_DIR}/webview2-sdk)
  set(packages ${restore_dir}/packages)
  set(sdk ${packages}/microsoft.web.webview2/${TELVA_WEBVIEW2_VERSION})
  if(NOT EXISTS ${sdk}/build/native/include/WebView2.h)
    find_program(DOTNET dotnet REQUIRED)
    file(COPY ${CMAKE_CURRENT_LIST_DIR}/webview2/sdk.csproj DESTINATION ${restore_dir})
    message(STATUS "Restoring the WebView2 SDK ${TELVA_WEBVIEW2_VERSION}")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
              DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
              ${DOTNET} restore ${restore_dir}/sdk.csproj --packages ${packages}
              -p:WebView2Version=${TELVA_WEBVIEW2_VERSION}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0 OR NOT EXISTS ${sdk}/build/native/include/WebView2.h)
      message(FATAL_ERROR "Restoring the WebView2 SDK failed:\n${out}")
    endif()
  endif()
  set(TELVA_WEBVIEW2_SDK ${sdk})
endif()

set(native ${TELVA_WEBVIEW2_SDK}/build/native)
set(TELVA_WEBVIEW2_LOADER_DLL ${native}/x64/WebView2Loader.dll)
# The runtime version the SDK was made for: the loader prefers a runtime at
# least this new.
file(STRINGS ${native}/include/WebView2EnvironmentOptions.h version_line
     REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"([0-9.]+)\"" _ "${version_line}")
set(TELVA_WEBVIEW2_TARGET_VERSION "${CMAKE_MATCH_1}")
if(NOT TELVA_WEBVIEW2_TARGET_VERSION)
  message(FATAL_ERROR "No target runtime version in ${native}/include/WebView2EnvironmentOptions.h")
endif()

add_library(telva_webview2_sdk INTERFACE)
# shell/win32/sdk/ holds the one header name mingw spells differently.
target_include_directories(telva_webview2_sdk SYSTEM INTERFACE
  ${native}/include ${PROJECT_SOURCE_DIR}/shell/win32/sdk)
target_compile_definitions(telva_webview2_sdk INTERFACE
  TELVA_WEBVIEW2_TARGET_VERSION=L"${TELVA_WEBVIEW2_TARGET_VERSION}")
