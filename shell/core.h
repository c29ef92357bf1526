#pragma once
// The application's state that every backend keeps the same way: the
// context, the plugins, the setup hook, the window-event listeners, the
// windows by label and the main-thread queue. A backend's AppCore extends
// it with its platform's part.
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
#include "shell/main_queue.h"
#include "shell/plugins.h"
#include "shell/tasks.h"

namespace shell {

// A window's portable part; a backend's window derives from it.
struct WindowBase : WebView {
  // Main thread: loads `href` in the web view, through the navigation hook
  // and behind the first-load gate.
  virtual void navigate_now(const std::string& href) = 0;
  // False while the platform's window is being made or is already gone.
  virtual bool exists() const { return true; }
};

// What a backend defines for the Window operations: the platform's part,
// on the main thread, for a window that exists. Window's methods find the
// window and check the thread first (core.cpp).
namespace backend {
Result<> show(WindowBase& w);
Result<bool> is_visible(WindowBase& w);
Result<> unminimise(WindowBase& w);
Result<> set_focus(WindowBase& w);
Result<bool> is_fullscreen(WindowBase& w);
Result<> set_fullscreen(WindowBase& w, bool on);
Result<> close(WindowBase& w);
}  // namespace backend

struct Core : std::enable_shared_from_this<Core> {
  explicit Core(std::shared_ptr<MainQueue> queue) : queue(std::move(queue)) {}
  virtual ~Core() = default;

  AppContext context;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::vector<WindowEventListener> listeners;
  SetupHook setup;
  std::map<std::string, std::unique_ptr<WindowBase>, std::less<>> windows;
  std::optional<Error> fatal;  // ends the event loop with this error
  const std::shared_ptr<MainQueue> queue;  // shared with every handle
  TaskGroup tasks;  // the program's threads, stopped and joined by end()

  WindowBase* find_window(std::string_view label);
  void emit_window_event(const WindowEvent& event);
  // Initialises the plugins in registration order; the first error, named
  // after its plugin, stops it.
  Result<> initialize_plugins();
  // Main thread, once the event loop has ended: stops and joins the tasks,
  // closes the queue, cleans the plugins up and closes the windows, so that
  // no handle can reach them.
  void end();

  // The backend's part: a window with its web view, registered under its
  // label, or why there is none.
  virtual Result<> create_window(WindowDesc desc) = 0;

  // Main thread: the window `handle` names, or why it cannot be reached:
  // another thread, an application that has ended, a window that is gone.
  static Result<WindowBase*> resolve(const Window& handle);
};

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

inline void emit_window_event(Core& core, const WindowEvent& event) {
  core.emit_window_event(event);
}

}  // namespace shell
