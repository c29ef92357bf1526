// The single-instance and global-shortcut plugins.

#include "shell/plugins.h"

#include <algorithm>

namespace shell {

namespace {

class SingleInstance final : public Plugin {
 public:
  explicit SingleInstance(ActivationCallback callback) : callback_(std::move(callback)) {}
  std::string_view name() const override { return "single-instance"; }
  // Every copy runs as the first one until activation is wired to the
  // session bus.
  Result<> initialize(App&) override { return ok(); }

 private:
  ActivationCallback callback_;
};

class Shortcuts final : public GlobalShortcuts {
 public:
  Shortcuts(ShortcutHandler handler, std::vector<Shortcut> initial)
      : handler_(std::move(handler)), initial_(std::move(initial)) {}

  Result<> initialize(App&) override {
    for (const Shortcut& s : initial_)
      if (auto r = register_shortcut(s); !r) return r;
    return ok();
  }

  Result<> register_shortcut(const Shortcut& shortcut) override {
    if (is_registered(shortcut)) return Error{"shortcut " + shortcut.key + " is already registered"};
    registered_.push_back(shortcut);
    return ok();
  }

  Result<> unregister_shortcut(const Shortcut& shortcut) override {
    auto it = std::find(registered_.begin(), registered_.end(), shortcut);
    if (it == registered_.end()) return Error{"shortcut " + shortcut.key + " is not registered"};
    registered_.erase(it);
    return ok();
  }

  bool is_registered(const Shortcut& shortcut) const override {
    return std::find(registered_.begin(), registered_.end(), shortcut) != registered_.end();
  }

 private:
  ShortcutHandler handler_;
  std::vector<Shortcut> initial_;
  std::vector<Shortcut> registered_;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(ActivationCallback callback) {
  return std::make_unique<SingleInstance>(std::move(callback));
}

std::unique_ptr<GlobalShortcuts> global_shortcut_plugin(ShortcutHandler handler,
                                                        std::vector<Shortcut> shortcuts) {
  return std::make_unique<Shortcuts>(std::move(handler), std::move(shortcuts));
}

GlobalShortcuts* global_shortcuts(App& app) {
  return dynamic_cast<GlobalShortcuts*>(app.plugin(GlobalShortcuts::plugin_name));
}

}  // namespace shell
