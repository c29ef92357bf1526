// The application: COM and DPI set-up, plugins, the setup hook, the event
// loop and the one way onto the main thread.

#include <objbase.h>
#include <windows.h>
#include <shobjidl.h>

#include <string>

#include "shell/win32/activation_payload.h"
#include "shell/win32/core.h"
#include "shell/win32/dpi_awareness.h"
#include "shell/win32/guard.h"

namespace shell {

namespace {

constexpr UINT run_posted = WM_APP + 1;
constexpr UINT run_setup = WM_APP + 2;
constexpr wchar_t dispatcher_class[] = L"telva-shell-dispatcher";

LRESULT CALLBACK dispatcher_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == run_posted) {
    if (auto* core = reinterpret_cast<AppCore*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      guarded("run_on_main_thread", [&] { core->queue->run_one(); });
    return 0;
  }
  if (msg == run_setup) {
    auto* core = reinterpret_cast<AppCore*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!core || !core->setup) return 0;
    SetupHook setup = std::move(core->setup);
    core->setup = nullptr;
    App app(core->shared_from_this());
    // A setup that throws has not set the program up: it ends as a failed one.
    if (auto r = guarded("setup", Result<>(Error{"the setup hook failed"}), [&] { return setup(app); }); !r)
      core->fail(r.error());
    // Nothing to show: as with a closed last window, the program ends.
    else if (core->windows.empty() && !core->fatal) PostQuitMessage(0);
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
    return Error{"cannot register the dispatcher window class"};
  HWND hwnd = CreateWindowExW(0, dispatcher_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              module_instance(), nullptr);
  if (!hwnd) return Error{"cannot create the dispatcher window (" + std::to_string(GetLastError()) + ")"};
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&core));
  return hwnd;
}

}  // namespace

HINSTANCE module_instance() { return GetModuleHandleW(nullptr); }

std::wstring widen(std::string_view utf8) {
  std::u16string u = utf8_to_utf16(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string narrow(std::wstring_view utf16) {
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

void AppCore::fail(Error error) {
  if (!fatal) fatal = std::move(error);
  PostQuitMessage(1);
}

bool DispatcherQueue::wake() {
  HWND window = dispatcher.load();
  return window && PostMessageW(window, run_posted, 0, 0);
}

Result<> AppCore::create_window(WindowDesc desc) {
  return create_window_impl(std::static_pointer_cast<AppCore>(shared_from_this()), std::move(desc));
}

std::shared_ptr<AppCore> App::core() const {
  return std::static_pointer_cast<AppCore>(main_thread_core());
}

// Builder

// `args` is not used: the single-instance plugin reads the UTF-16 command
// line itself, which keeps what a UTF-8 copy would have lost.
Result<> Builder::build_and_run(AppContext context, std::vector<std::string>) {
  // Sizes are given in logical pixels and scaled per monitor, or at least
  // by the system's DPI where per-monitor awareness is refused.
  (void)choose_dpi_awareness([](DpiAwareness awareness) {
    switch (awareness) {
      case DpiAwareness::per_monitor_v2: return SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != FALSE;
      case DpiAwareness::per_monitor: return SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) != FALSE;
      case DpiAwareness::system: return SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE) != FALSE;
    }
    return false;
  });
  // The identity that setup also gives the program's shortcuts: the taskbar
  // groups the window with a pinned shortcut, and the system's media overlay
  // names the program after the shortcut. Before any window exists.
  SetCurrentProcessExplicitAppUserModelID(widen(context.identifier).c_str());
  // The web engine wants a single-threaded apartment on the UI thread.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    return Error{"cannot initialise COM"};

  auto core = std::make_shared<AppCore>();
  core->context = std::move(context);
  core->plugins = std::move(plugins_);
  core->listeners = std::move(listeners_);
  core->setup = std::move(setup_);
  auto dispatcher = create_dispatcher(*core);
  if (!dispatcher) return dispatcher.error();
  DispatcherQueue& queue = core->dispatcher_queue();
  queue.dispatcher = *dispatcher;

  queue.open();
  if (auto r = core->initialize_plugins(); !r) {
    queue.close();
    DestroyWindow(queue.dispatcher.exchange(nullptr));
    return r;
  }
  // The setup hook runs once the loop is running.
  PostMessageW(queue.dispatcher, run_setup, 0, 0);
  core->running = true;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  core->running = false;

  // Threads that still hold a handle (a key-release watcher) may post work
  // from now on: it is dropped, since nothing of the loop is left.
  core->end();
  DestroyWindow(queue.dispatcher.exchange(nullptr));
  std::optional<Error> fatal = std::move(core->fatal);
  // The only owner: the plugins, hooks and engine objects go here, on the
  // main thread, whatever handles other threads still hold.
  core.reset();
  if (fatal) return *fatal;
  return ok();
}

}  // namespace shell
