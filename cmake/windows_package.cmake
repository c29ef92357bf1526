# The Windows program as a zip: telva.exe and the WebView2 loader beside it.
install(TARGETS telva RUNTIME DESTINATION .)
install(FILES ${TELVA_WEBVIEW2_LOADER_DLL} DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME TELVA)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The debug information stays in the build folder.
set(CPACK_STRIP_FILES ON)
include(CPack)
