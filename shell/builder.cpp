// What every backend's builder and plugins share: the builder only collects
// what the program registers until build_and_run.

#include "shell/app.h"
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

GlobalShortcuts* global_shortcuts(App& app) {
  return dynamic_cast<GlobalShortcuts*>(app.plugin(GlobalShortcuts::plugin_name));
}

}  // namespace shell
