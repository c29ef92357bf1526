// The application's platform part: COM and DPI set-up, the event loop and
// its dispatcher window, which runs the main queue's work (main_queue.cpp)
// and the setup hook.

#include <objbase.h>
#include <windows.h>
#include <shobjidl.h>

#include <string>

#include "shell/local_content.h"
#include "shell/win32/connectivity.h"
#include "shell/win32/core.h"
#include "shell/win32/dpi_awareness.h"
#include "shell/win32/message_window.h"

namespace shell {

namespace {

// WM_APP + 1 is the queue's (main_queue.cpp).
constexpr UINT setup_message = WM_APP + 2;

LRESULT CALLBACK dispatcher_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (auto* core = window_data<AppCore>(hwnd, msg, lparam)) {
    if (core->dispatcher_queue().dispatch(msg)) return 0;
    if (msg == setup_message) {
      core->run_setup();
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

constexpr WindowClass dispatcher_class{L"telva-shell-dispatcher", dispatcher_proc};

}  // namespace

// The engine lets a program answer requests only for its network schemes:
// local pages load over "http", still at the host no server answers for.
const std::string_view local_content_page_scheme = "http";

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
  auto dispatcher = create_message_window(dispatcher_class, this, "dispatcher");
  if (!dispatcher) return dispatcher.error();
  // The queue's atomic holds it from here on; stop_loop() destroys it.
  dispatcher_queue().dispatcher = dispatcher->release();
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
