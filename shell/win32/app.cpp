// The application's platform part: COM and DPI set-up, the event loop and
// the one way onto the main thread.

#include <objbase.h>
#include <windows.h>
#include <shobjidl.h>

#include <string>

#include "shell/win32/activation_payload.h"
#include "shell/win32/connectivity.h"
#include "shell/win32/core.h"
#include "shell/win32/dpi_awareness.h"

namespace shell {

namespace {

constexpr UINT run_posted = WM_APP + 1;
constexpr UINT setup_message = WM_APP + 2;
constexpr wchar_t dispatcher_class[] = L"telva-shell-dispatcher";

LRESULT CALLBACK dispatcher_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == run_posted) {
    if (auto* core = reinterpret_cast<AppCore*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      core->queue->run_one();
    return 0;
  }
  if (msg == setup_message) {
    if (auto* core = reinterpret_cast<AppCore*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      core->run_setup();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

Result<HWND> create_dispatcher(AppCore& core) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = dispatcher_proc;
  wc.hInstance = module_instance();
  wc.lpszClassName = dispatcher_class;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return Error{"cannot register the dispatcher window class", ErrorKind::platform};
  HWND hwnd = CreateWindowExW(0, dispatcher_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              module_instance(), nullptr);
  if (!hwnd)
    return Error{"cannot create the dispatcher window (" + std::to_string(GetLastError()) + ")",
                 ErrorKind::platform};
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&core));
  return hwnd;
}

}  // namespace

HINSTANCE module_instance() {
  return GetModuleHandleW(nullptr);
}

std::wstring widen(std::string_view utf8) {
  std::u16string u = utf8_to_utf16(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string narrow(std::wstring_view utf16) {
  return utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

bool DispatcherQueue::wake() {
  HWND window = dispatcher.load();
  return window && PostMessageW(window, run_posted, 0, 0);
}

std::shared_ptr<Core> new_backend_core(std::vector<std::string>) {
  return std::make_shared<AppCore>();
}

// The loop

// The command line is not kept: the single-instance plugin reads the UTF-16
// one itself, which keeps what a UTF-8 copy would have lost.
Result<> AppCore::start_loop() {
  // Sizes are given in logical pixels and scaled per monitor, or at least
  // by the system's DPI where per-monitor awareness is refused.
  (void)choose_dpi_awareness([](DpiAwareness awareness) {
    switch (awareness) {
      case DpiAwareness::per_monitor_v2:
        return SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != FALSE;
      case DpiAwareness::per_monitor:
        return SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) != FALSE;
      case DpiAwareness::system:
        return SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE) != FALSE;
    }
    return false;
  });
  // The identity that setup also gives the program's shortcuts: the taskbar
  // groups the window with a pinned shortcut, and the system's media overlay
  // names the program after the shortcut. Before any window exists.
  SetCurrentProcessExplicitAppUserModelID(widen(context.identifier).c_str());
  // The web engine wants a single-threaded apartment on the UI thread.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    return Error{"cannot initialise COM", ErrorKind::platform};
  auto dispatcher = create_dispatcher(*this);
  if (!dispatcher) return dispatcher.error();
  dispatcher_queue().dispatcher = *dispatcher;
  return ok();
}

void AppCore::run_loop() {
  // The setup hook runs once the loop is running.
  PostMessageW(dispatcher_queue().dispatcher, setup_message, 0, 0);
  watch_connectivity(*this);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void AppCore::quit_loop() {
  PostQuitMessage(fatal ? 1 : 0);
}

void AppCore::stop_loop() {
  unwatch_connectivity(*this);
  if (HWND dispatcher = dispatcher_queue().dispatcher.exchange(nullptr)) DestroyWindow(dispatcher);
}

}  // namespace shell
