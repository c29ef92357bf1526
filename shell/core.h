#pragma once
// The application's state that every backend keeps the same way: the
// context, the plugins, the setup hook, the window-event listeners, the
// windows by label and the main-thread queue. A backend's AppCore extends
// it with its platform's part.
//
// What a backend writes, and nothing else: an AppCore (its loop's start,
// run, quit and stop, and making a window), its MainQueue's wake-up, a
// WindowImpl (the *_impl operations), new_backend_core(), and
// open_with_system_handler() (open_uri.h). Its engine's callbacks translate
// the engine's signals into WindowBase's calls (below) and Core's
// (notify, window_gone, connectivity_changed), and use the portable
// answers of local_content_response (local_content.h) and command_refusal
// (context.h).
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

// A window's portable part: what every backend keeps, and the portable half
// of what it does, in both directions.
// Down: a backend's window derives from it and supplies the *_impl
// operations, the platform's part alone: Window's public methods have found
// the window, on the main thread, before they call them.
// Up: the backend's engine code translates each of the engine's signals into
// one of the calls below, and acts on the answer; nothing else. They own the
// program's hooks (each called through the hook guard, shell/hooks.h), the
// first-load gate and the load of the page that waited behind it.
class WindowBase : public WebView {
 public:
  // Takes the web view's part of `desc`.
  WindowBase(const std::shared_ptr<Core>& core, WindowDesc& desc);

  std::weak_ptr<Core> core;
  std::string label;
  WebViewDesc desc;
  std::string first_content;  // the address of the first page

  shell::Window window() override;
  // Main thread: loads `href` in the web view, through the navigation hook
  // and behind the first-load gate.
  void navigate_now(const std::string& href);
  // Tells the window-event listeners.
  void notify(WindowEventKind kind, bool focused = false);
  // The program's texts (AppContext::texts), while its application runs,
  // which it does as long as it holds this window; empty ones after.
  const Texts& texts() const;
  // False while the platform's window is being made or is already gone.
  virtual bool exists() const { return true; }

  // ---- The engine's signals ----

  // A navigation to `uri` is asked for, of the main frame or of a frame the
  // engine does not name. Refused for an address that does not parse, since
  // it cannot be compared with anything; allowed without a hook; a hook
  // that throws refuses and hands nothing over.
  NavigationAnswer navigation_asked(const std::string& uri);
  // The main frame will not load `uri` after `answer`'s refusal: its
  // addresses go to the system, and a refused first content lets the page
  // that waited for it go, since the engine reports nothing more of it.
  void navigation_refused(const std::string& uri, const NavigationAnswer& answer);
  // A navigation known to be the main frame's: asked, and refused there
  // when the hook says so. True when it goes ahead.
  bool main_frame_navigation(const std::string& uri);
  // The page asks for a new window at `uri`: true lets the engine open it.
  // Refused for an address that does not parse, when a hook decides.
  bool new_window_asked(const std::string& uri);
  // The main frame started loading `url`.
  void page_started(std::string url);
  // The main frame's load of `url` ended with a page (one that failed
  // counts, once its failure was told): a page that waited for the first
  // content loads, then the page-load hook is told, so the waiting page
  // loads while the window the hook shows maps.
  void page_finished(std::string url);
  // A load of `url` ended with nothing the hooks see (stopped, or refused
  // by the engine): for the first content, the page that waited for it
  // loads.
  void load_ended(const std::string& url);
  // The shell's own error page is in the window, in place of whatever was
  // loading: nothing waits for the first content any more.
  void error_page_loaded();
  // The main frame's load failed: what the window does next.
  LoadFailureResponse page_failed(const LoadFailure& failure);
  // The page's process ended, hangs or answers again: what the window does.
  ProcessEndResponse process_ended(const ProcessEnd& end);
  // The engine starts over in a new view, which loads the first content
  // first again: the gate closes, and what waited behind it (or nothing) is
  // returned, for the backend to ask for again or to load in its place.
  std::optional<std::string> first_load_again();
  // The new view starts on another page than the first content: nothing
  // waits behind it.
  void first_load_skipped();
  bool first_load_waits() const { return !first_load_.is_open(); }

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

 private:
  // The first content's load has ended: what waited loads.
  void open_first_load();
  // Navigations asked for before the first content has finished loading
  // wait here.
  FirstLoadGate first_load_;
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

// The window labelled `label` as the backend's own type, or null.
template <class BackendCore>
typename BackendCore::WindowType* find_window(BackendCore& core, std::string_view label) {
  return static_cast<typename BackendCore::WindowType*>(core.find_window(label));
}

}  // namespace shell
