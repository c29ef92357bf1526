#pragma once
// The application's state that every backend keeps the same way: the
// context, the plugins, the setup hook, the window-event listeners, the
// windows by label and the main-thread queue. A backend's AppCore extends
// it with its platform's part.
//
// What a backend writes, and nothing else: an AppCore (its loop's start,
// run, quit and stop, and making a window), its MainQueue's wake-up, a
// WindowImpl (the *_impl operations), new_backend_core(), and
// launch_system_handler() (open_uri.h). Its engine's callbacks adapt the
// portable answers: ask_navigation, notify, window_gone, first_load,
// connectivity_changed, local_content_response (local_content.h),
// command_refusal (context.h).
//
// Ownership: build_and_run, that is the running event loop, holds the only
// owning reference, and tears the core down on the main thread before it
// returns. App and Window handles refer to it weakly and reach it only on
// the main thread; from other threads they reach only the queue, so a handle
// that another thread keeps can never destroy engine or toolkit objects.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/first_load_gate.h"
#include "shell/main_queue.h"
#include "shell/plugins.h"
#include "shell/tasks.h"

namespace shell {

// A window's portable part: what every backend's window keeps, and the
// portable half of what it does. A backend's window derives from it and
// supplies the *_impl operations, the platform's part alone: Window's public
// methods have found the window, on the main thread, before they call them.
class WindowBase : public WebView {
 public:
  // Takes the web view's part of `desc`.
  WindowBase(const std::shared_ptr<Core>& core, WindowDesc& desc);

  std::weak_ptr<Core> core;
  std::string label;
  WebViewDesc desc;
  std::string first_content;  // the address of the first page
  // Navigations asked for before the first content has finished loading
  // wait here.
  FirstLoadGate first_load;

  shell::Window window() override;
  // Main thread: loads `href` in the web view, through the navigation hook
  // and behind the first-load gate.
  void navigate_now(const std::string& href);
  // The navigation hook's answer for `uri`: no for an address that does not
  // parse, since it cannot be compared with anything, else yes without a
  // hook. With `held`, what the hook hands to the system meanwhile is
  // returned there rather than started: for an engine that learns only
  // later whether the navigation was the main frame's.
  bool ask_navigation(const std::string& uri, std::vector<std::string>* held = nullptr);
  // Tells the window-event listeners.
  void notify(WindowEventKind kind, bool focused = false);
  // The program's texts (AppContext::texts), while its application runs,
  // which it does as long as it holds this window; empty ones after.
  const Texts& texts() const;
  // False while the platform's window is being made or is already gone.
  virtual bool exists() const { return true; }

 protected:
  friend class Window;
  virtual Result<> show_impl() = 0;
  virtual Result<bool> is_visible_impl() = 0;
  virtual Result<> unminimise_impl() = 0;
  virtual Result<> set_focus_impl() = 0;
  virtual Result<bool> is_fullscreen_impl() = 0;
  virtual Result<> set_fullscreen_impl(bool on) = 0;
  virtual Result<> close_impl() = 0;
  // Loads `href` now: the gate has let it through.
  virtual void load_impl(const std::string& href) = 0;
  // `href` waits for the first content to finish loading: an engine that
  // can open its connection meanwhile does, and requests nothing yet.
  virtual void prepare_load_impl(const std::string& /*href*/) {}
};

struct Core : std::enable_shared_from_this<Core> {
  explicit Core(std::shared_ptr<MainQueue> queue) : queue(std::move(queue)) {}
  virtual ~Core() = default;

  AppContext context;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::vector<WindowEventListener> listeners;
  SetupHook setup;
  std::map<std::string, std::unique_ptr<WindowBase>, std::less<>> windows;
  std::optional<Error> fatal;              // ends the event loop with this error
  bool running = false;                    // the event loop runs: windows may be made
  const std::shared_ptr<MainQueue> queue;  // shared with every handle; its wake-up is the backend's
  TaskGroup tasks;                         // the program's threads, stopped and joined by end()
  bool told_ending_ = false;               // ending() has run

  WindowBase* find_window(std::string_view label);
  void emit_window_event(const WindowEvent& event);
  // Main thread: the system reported a change of the network or a wake;
  // tells every window's connectivity hook.
  void connectivity_changed(ConnectivityChange change);
  // The platform's window of `label` is gone: drops the window, then says
  // so to the listeners.
  void window_gone(std::string label);
  // Initialises the plugins in registration order; the first error, named
  // after its plugin, stops it.
  Result<> initialize_plugins();
  // Main thread, once the loop is ready: runs the setup hook, once. An error
  // ends the loop with it; so does a setup that made no window, as a closed
  // last window would.
  void run_setup();
  // Ends the event loop; build_and_run returns `error` (the first one).
  void fail(Error error);
  // Main thread: the application is ending; tells the plugins, once. A
  // backend whose last window takes a while to go calls it as it starts.
  void ending();
  // Main thread, once the event loop has ended: ending(), then stops and
  // joins the tasks, closes the queue, cleans the plugins up and closes the
  // windows, so that no handle can reach them.
  void end();

  // Main thread: the window `handle` names, or why it cannot be reached:
  // another thread, an application that has ended, a window that is gone.
  static Result<WindowBase*> resolve(const Window& handle);

  // The backend's part: its platform's start-up (before the plugins), its
  // event loop, which calls run_setup() once it is ready and runs until the
  // last window has closed or quit_loop(), and letting go of the platform's
  // objects afterwards. The main queue's wake-up is the fourth part.
  virtual Result<> start_loop() = 0;
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;
  virtual void stop_loop() {}
  // A window with its web view, registered under its label, or why there is
  // none. App::create_window has checked the thread, the loop and the label.
  virtual Result<> create_window_impl(WindowDesc desc) = 0;
};

// The one thing a backend defines outside its classes: its core, which
// build_and_run then owns. `args` is the process's command line.
std::shared_ptr<Core> new_backend_core(std::vector<std::string> args);

// The backend's own core behind `app`; null once it has ended or off the
// main thread.
template <class BackendCore>
std::shared_ptr<BackendCore> core_of(const App& app) {
  return std::static_pointer_cast<BackendCore>(app.core());
}

// What both backends' single-instance plugins keep: the program's callback,
// called in the running copy for each later copy.
class SingleInstancePlugin : public Plugin {
 public:
  explicit SingleInstancePlugin(ActivationCallback callback) : callback_(std::move(callback)) {}
  std::string_view name() const override { return "single-instance"; }

 protected:
  ActivationCallback callback_;
};

// The window labelled `label` as the backend's own type, or null.
template <class BackendCore>
typename BackendCore::WindowType* find_window(BackendCore& core, std::string_view label) {
  return static_cast<typename BackendCore::WindowType*>(core.find_window(label));
}

}  // namespace shell
