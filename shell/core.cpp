// The handles' side of the core: lookups by label, event dispatch, the
// plugins' order, the setup hook, and what a handle may do from which thread.

#include "shell/core.h"

#include <utility>

#include "shell/hooks.h"
#include "shell/local_content.h"
#include "shell/open_uri.h"

namespace shell {

namespace {

Error off_main_thread() {
  return Error{"not on the application's main thread", ErrorKind::off_main_thread};
}
Error ended() {
  return Error{"the application has ended", ErrorKind::ended};
}

}  // namespace

// WindowBase

WindowBase::WindowBase(const std::shared_ptr<Core>& owner, WindowDesc& made)
    : core(owner),
      label(made.label),
      desc(std::move(made.webview)),
      first_content(local_content_url(made.first_content)) {}

shell::Window WindowBase::window() {
  return shell::Window(core.lock(), label);
}

const Texts& WindowBase::texts() const {
  static const Texts none;
  const std::shared_ptr<Core> owner = core.lock();
  return owner ? owner->context.texts : none;
}

void WindowBase::navigate_now(const std::string& href) {
  if (auto now = first_load_.request(href))
    load_impl(*now);
  else
    prepare_load_impl(href);
}

NavigationAnswer WindowBase::navigation_asked(const std::string& uri) {
  auto url = Url::parse(uri);
  if (!url) return NavigationAnswer::refused();
  if (!desc.on_navigation) return NavigationAnswer::allowed();
  return call_hook("navigation", NavigationAnswer::refused(),
                   [&] { return desc.on_navigation(*url); });
}

void WindowBase::navigation_refused(const std::string& uri, const NavigationAnswer& answer) {
  for (const std::string& address : answer.hand_overs) open_with_system_handler(address);
  load_ended(uri);
}

bool WindowBase::main_frame_navigation(const std::string& uri) {
  NavigationAnswer answer = navigation_asked(uri);
  if (!answer.allow) navigation_refused(uri, answer);
  return answer.allow;
}

bool WindowBase::new_window_asked(const std::string& uri) {
  if (!desc.on_new_window) return true;
  auto url = Url::parse(uri);
  if (!url) return false;
  return call_hook("new-window", NewWindowResponse::deny, [&] {
           return desc.on_new_window(*url, NewWindowRequest{});
         }) == NewWindowResponse::allow;
}

void WindowBase::page_started(std::string url) {
  if (desc.on_page_load)
    call_hook("page-load", [&] {
      desc.on_page_load(*this, PageLoadEvent{PageLoadKind::started, std::move(url)});
    });
}

void WindowBase::page_finished(std::string url) {
  open_first_load();
  if (desc.on_page_load)
    call_hook("page-load", [&] {
      desc.on_page_load(*this, PageLoadEvent{PageLoadKind::finished, std::move(url)});
    });
}

void WindowBase::load_ended(const std::string& url) {
  if (url == first_content) open_first_load();
}

void WindowBase::error_page_loaded() {
  open_first_load();
}

LoadFailureResponse WindowBase::page_failed(const LoadFailure& failure) {
  // Unset, or a hook that throws: the error page.
  if (!desc.on_load_failed) return LoadFailureResponse::error_page;
  return call_hook("load-failure", LoadFailureResponse::error_page,
                   [&] { return desc.on_load_failed(*this, failure); });
}

ProcessEndResponse WindowBase::process_ended(const ProcessEnd& end) {
  if (!desc.on_process_ended) return ProcessEndResponse::error_page;
  return call_hook("process-end", ProcessEndResponse::error_page,
                   [&] { return desc.on_process_ended(*this, end); });
}

std::optional<std::string> WindowBase::first_load_again() {
  return std::exchange(first_load_, FirstLoadGate{}).open();
}

void WindowBase::first_load_skipped() {
  (void)first_load_.open();
}

void WindowBase::open_first_load() {
  if (auto waiting = first_load_.open()) load_impl(*waiting);
}

void WindowBase::notify(WindowEventKind kind, bool focused) {
  if (auto c = core.lock()) c->emit_window_event(WindowEvent{label, kind, focused});
}

// Core

WindowBase* Core::find_window(std::string_view label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

void Core::emit_window_event(const WindowEvent& event) {
  App app(shared_from_this());
  for (auto& listener : listeners) call_hook("window-event", [&] { listener(app, event); });
}

void Core::connectivity_changed(ConnectivityChange change) {
  // A hook may close a window meanwhile: each is found again by its label.
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows) labels.push_back(label);
  for (const std::string& label : labels) {
    WindowBase* w = find_window(label);
    if (!w || !w->exists() || !w->desc.on_connectivity) continue;
    call_hook("connectivity", [&] { w->desc.on_connectivity(*w, change); });
  }
}

void Core::window_gone(std::string label) {
  windows.erase(label);
  emit_window_event(WindowEvent{std::move(label), WindowEventKind::destroyed});
}

Result<> Core::initialize_plugins() {
  App app(shared_from_this());
  for (auto& plugin : plugins) {
    Result<> r = plugin->takes_settings() ? ok() : no_plugin_settings(context, plugin->name());
    if (r) r = plugin->initialize(app);
    if (!r) return Error{std::string(plugin->name()) + ": " + r.error().message, r.error().kind};
  }
  return ok();
}

void Core::run_setup() {
  if (!setup) return;  // once: later activations belong to plugins
  SetupHook hook = std::exchange(setup, nullptr);
  App app(shared_from_this());
  // One that throws fails the start, as an error of its own would.
  if (auto r =
          call_hook("setup", Result<>(Error{"the setup hook failed"}), [&] { return hook(app); });
      !r)
    fail(r.error());
  else if (windows.empty() && !fatal)
    quit_loop();
}

void Core::fail(Error error) {
  if (!fatal) fatal = std::move(error);
  quit_loop();
}

void Core::ending() {
  if (std::exchange(told_ending_, true)) return;
  App app(shared_from_this());
  for (auto& plugin : plugins) plugin->ending(app);
}

void Core::end() {
  // A copy started now must not wait for this one's threads: a wait for the
  // service may be in a name look-up, which nothing can cancel.
  ending();
  tasks.stop_and_join();
  queue->close();
  App app(shared_from_this());
  for (auto& plugin : plugins) plugin->cleanup(app);
  windows.clear();
}

Result<WindowBase*> Core::resolve(const Window& handle) {
  if (!handle.queue_ || !handle.queue_->on_main_thread()) return off_main_thread();
  auto core = handle.core_.lock();
  if (!core) return ended();
  WindowBase* w = core->find_window(handle.label_);
  if (!w || !w->exists())
    return Error{"no window labelled \"" + handle.label_ + "\"", ErrorKind::no_window};
  return w;
}

// Window

Window::Window(const std::shared_ptr<Core>& core, std::string label)
    : core_(core), queue_(core ? core->queue : nullptr), label_(std::move(label)) {}

namespace {

// Runs the platform's part of an operation on the window `handle` names.
template <class T, class Op>
Result<T> on_window(const Window& handle, Op op) {
  auto w = Core::resolve(handle);
  if (!w) return w.error();
  return op(**w);
}

}  // namespace

Result<> Window::show() {
  return on_window<void>(*this, [](WindowBase& w) { return w.show_impl(); });
}
Result<bool> Window::is_visible() {
  return on_window<bool>(*this, [](WindowBase& w) { return w.is_visible_impl(); });
}
Result<> Window::unminimise() {
  return on_window<void>(*this, [](WindowBase& w) { return w.unminimise_impl(); });
}
Result<> Window::set_focus() {
  return on_window<void>(*this, [](WindowBase& w) { return w.set_focus_impl(); });
}
Result<bool> Window::is_fullscreen() {
  return on_window<bool>(*this, [](WindowBase& w) { return w.is_fullscreen_impl(); });
}
Result<> Window::set_fullscreen(bool on) {
  return on_window<void>(*this, [on](WindowBase& w) { return w.set_fullscreen_impl(on); });
}
Result<> Window::close() {
  return on_window<void>(*this, [](WindowBase& w) { return w.close_impl(); });
}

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

App::App(const std::shared_ptr<Core>& core) : core_(core), queue_(core ? core->queue : nullptr) {}

std::shared_ptr<Core> App::core() const {
  if (!queue_ || !queue_->on_main_thread()) return nullptr;
  return core_.lock();
}

std::optional<Window> App::window(std::string_view label) {
  auto c = core();
  if (!c || !c->find_window(label)) return std::nullopt;
  return Window(c, std::string(label));
}

Result<Window> App::create_window(WindowDesc desc) {
  if (queue_ && !queue_->on_main_thread()) return off_main_thread();
  auto c = core();
  if (!c) return ended();
  if (!c->running) return Error{"the application is not running", ErrorKind::ended};
  std::string label = desc.label;
  if (c->find_window(label))
    return Error{"a window labelled \"" + label + "\" exists", ErrorKind::exists};
  if (auto r = c->create_window_impl(std::move(desc)); !r) return r.error();
  return Window(c, std::move(label));
}

Result<> App::start_task(std::function<void(std::stop_token)> task) {
  if (queue_ && !queue_->on_main_thread()) return off_main_thread();
  auto c = core();
  if (!c) return ended();
  if (!c->tasks.start(std::move(task)))
    return Error{"no thread could be started", ErrorKind::platform};
  return ok();
}

void App::run_on_main_thread(std::function<void()> fn) {
  if (queue_) (void)queue_->post(std::move(fn));
}

const AppContext& App::context() const {
  // The context lives as long as the application, which the main thread's
  // event loop holds; an empty one for a handle that outlived it.
  static const AppContext none;
  auto c = core();
  return c ? c->context : none;
}

Plugin* App::plugin(std::string_view name) {
  auto c = core();
  if (!c) return nullptr;
  for (auto& p : c->plugins)
    if (p->name() == name) return p.get();
  return nullptr;
}

}  // namespace shell
