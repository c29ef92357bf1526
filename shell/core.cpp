// The handles' side of the core: lookups by label, event dispatch, the
// plugins' order, and what a handle may do from which thread.

#include "shell/core.h"

#include <utility>

namespace shell {

WindowBase* Core::find_window(std::string_view label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

void Core::emit_window_event(const WindowEvent& event) {
  App app(shared_from_this());
  for (auto& listener : listeners) listener(app, event);
}

Result<> Core::initialize_plugins() {
  App app(shared_from_this());
  for (auto& plugin : plugins) {
    if (auto r = plugin->initialize(app); !r)
      return Error{std::string(plugin->name()) + ": " + r.error().message};
  }
  return ok();
}

void Core::end() {
  tasks.stop_and_join();
  queue->close();
  App app(shared_from_this());
  for (auto& plugin : plugins) plugin->cleanup(app);
  windows.clear();
}

namespace {

Error off_main_thread() { return Error{"not on the application's main thread"}; }
Error ended() { return Error{"the application has ended"}; }

}  // namespace

Result<WindowBase*> Core::resolve(const Window& handle) {
  if (!handle.queue_ || !handle.queue_->on_main_thread()) return off_main_thread();
  auto core = handle.core_.lock();
  if (!core) return ended();
  WindowBase* w = core->find_window(handle.label_);
  if (!w || !w->exists()) return Error{"no window labelled \"" + handle.label_ + "\""};
  return w;
}

namespace {

// Runs the backend's part of an operation on the window `handle` names.
template <class Op, class... Args>
auto on_window(const Window& handle, Op op, Args... args) -> decltype(op(std::declval<WindowBase&>(), args...)) {
  auto w = Core::resolve(handle);
  if (!w) return w.error();
  return op(**w, args...);
}

}  // namespace

// Window

Window::Window(const std::shared_ptr<Core>& core, std::string label)
    : core_(core), queue_(core ? core->queue : nullptr), label_(std::move(label)) {}

Result<> Window::show() { return on_window(*this, backend::show); }
Result<bool> Window::is_visible() { return on_window(*this, backend::is_visible); }
Result<> Window::unminimise() { return on_window(*this, backend::unminimise); }
Result<> Window::set_focus() { return on_window(*this, backend::set_focus); }
Result<bool> Window::is_fullscreen() { return on_window(*this, backend::is_fullscreen); }
Result<> Window::set_fullscreen(bool on) { return on_window(*this, backend::set_fullscreen, on); }
Result<> Window::close() { return on_window(*this, backend::close); }

Result<> Window::navigate(const Url& url) {
  if (!queue_) return ended();
  // Holds the core weakly: dropped unrun, it owns nothing.
  const bool queued = queue_->post([core = core_, label = label_, href = url.href()] {
    if (auto c = core.lock())
      if (WindowBase* w = c->find_window(label)) w->navigate_now(href);
  });
  if (!queued) return ended();
  return ok();
}

// App

App::App(const std::shared_ptr<Core>& core)
    : core_(core), queue_(core ? core->queue : nullptr) {}

std::shared_ptr<Core> App::main_thread_core() const {
  if (!queue_ || !queue_->on_main_thread()) return nullptr;
  return core_.lock();
}

std::optional<Window> App::window(std::string_view label) {
  auto core = main_thread_core();
  if (!core || !core->find_window(label)) return std::nullopt;
  return Window(core, std::string(label));
}

Result<Window> App::create_window(WindowDesc desc) {
  if (queue_ && !queue_->on_main_thread()) return off_main_thread();
  auto core = main_thread_core();
  if (!core) return ended();
  std::string label = desc.label;
  if (core->find_window(label)) return Error{"a window labelled \"" + label + "\" exists"};
  if (auto r = core->create_window(std::move(desc)); !r) return r.error();
  return Window(core, std::move(label));
}

Result<> App::start_task(std::function<void(std::stop_token)> task) {
  if (queue_ && !queue_->on_main_thread()) return off_main_thread();
  auto core = main_thread_core();
  if (!core) return ended();
  if (!core->tasks.start(std::move(task))) return Error{"no thread could be started"};
  return ok();
}

void App::run_on_main_thread(std::function<void()> fn) {
  if (queue_) (void)queue_->post(std::move(fn));
}

const AppContext& App::context() const {
  // The context lives as long as the application, which the main thread's
  // event loop holds; an empty one for a handle that outlived it.
  static const AppContext none;
  auto core = main_thread_core();
  return core ? core->context : none;
}

Plugin* App::plugin(std::string_view name) {
  auto core = main_thread_core();
  if (!core) return nullptr;
  for (auto& p : core->plugins)
    if (p->name() == name) return p.get();
  return nullptr;
}

}  // namespace shell
