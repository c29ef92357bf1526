// The task dialog shown when no WebView2 runtime can be found.

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "shell/open_uri.h"
#include "shell/win32/core.h"

namespace shell {

namespace {

// Shows a modal error box with a download link; the dialog only reports a click on it, and the
// callback passes the link's address to the system's handler.
constexpr wchar_t download_page[] =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED)
    open_with_system_handler(narrow(reinterpret_cast<const wchar_t*>(lparam)));
  // For a button click, S_OK lets the dialog close; S_FALSE would keep it open.
  return S_OK;
}

}  // namespace

void show_missing_runtime_dialog() {
  const std::wstring text =
      std::wstring(
          L"Could not find the WebView2 Runtime.\n\n"
          L"Make sure it is installed or download it from <A HREF=\"") +
      download_page + L"\">" + download_page +
      L"</A>\n\n"
      L"You may have it installed on another user account, but it is not available for this one.";
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hInstance = module_instance();
  // Without the hyperlink flag the A tag would show as plain text; the other lets Esc close the
  // box.
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  // Only borrowed: `text` must live until TaskDialogIndirect returns, once the box is closed.
  config.pszContent = text.c_str();
  config.pfCallback = on_dialog_event;
  TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace shell
