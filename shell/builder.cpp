// What every backend's builder and plugins share: the builder collects what
// the program registers, and build_and_run runs it over the backend's loop.

#include "shell/app.h"
#include "shell/core.h"
#include "shell/hooks.h"
#include "shell/plugins.h"

namespace shell {

Builder::Builder() = default;
Builder::~Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventListener listener) {
  listeners_.push_back(std::move(listener));
  return *this;
}

Result<> Builder::build_and_run(AppContext context, std::vector<std::string> args) {
  // A setting the shell cannot honour ends the build before anything of it
  // exists, rather than being ignored.
  std::vector<std::string_view> names;
  for (const auto& plugin : plugins_) names.push_back(plugin->name());
  if (auto r = check_context(context, names); !r) return r;
  std::shared_ptr<Core> core = new_backend_core(std::move(args));
  core->context = std::move(context);
  core->plugins = std::move(plugins_);
  core->listeners = std::move(listeners_);
  core->setup = std::move(setup_);
  if (auto r = core->start_loop(); !r) return r;
  core->queue->open();
  if (auto r = core->initialize_plugins(); !r) {
    core->queue->close();
    core->stop_loop();
    return r;
  }
  core->running = true;
  core->run_loop();
  core->running = false;

  // Threads that still hold a handle may post work from now on: it is
  // dropped, since nothing of the loop is left.
  core->end();
  core->stop_loop();
  std::optional<Error> fatal = std::move(core->fatal);
  // The only owner: the plugins, hooks and engine objects go here, on the
  // main thread, whatever handles other threads still hold.
  core.reset();
  if (fatal) return *fatal;
  return ok();
}

GlobalShortcuts* global_shortcuts(App& app) {
  return dynamic_cast<GlobalShortcuts*>(app.plugin(GlobalShortcuts::plugin_name));
}

void call_activation(const ActivationCallback& callback, App& app, std::vector<std::string> args,
                     std::string cwd) {
  if (callback) call_hook("activation", [&] { callback(app, std::move(args), std::move(cwd)); });
}

void call_shortcut(const ShortcutHandler& handler, App& app, const ShortcutEvent& event) {
  if (handler) call_hook("shortcut", [&] { handler(app, event); });
}

}  // namespace shell
