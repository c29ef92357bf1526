#pragma once
// The two plugins a program may register: single-instance activation and
// global shortcuts. Neither takes settings: an entry of its own in the
// context's plugin settings fails its initialisation, and so the build.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app.h"

namespace shell {

// Called in the running copy when a later copy starts.
using ActivationCallback =
    std::function<void(App&, std::vector<std::string> args, std::string cwd)>;

std::unique_ptr<Plugin> single_instance_plugin(ActivationCallback callback);

// The program's callbacks as a backend's plugins call them, and only so:
// through the hook guard (shell/hooks.h), and not at all when unset.
void call_activation(const ActivationCallback& callback, App& app, std::vector<std::string> args,
                     std::string cwd);

// What both backends' single-instance plugins keep: the program's callback,
// called in the running copy for each later copy.
class SingleInstancePlugin : public Plugin {
 public:
  explicit SingleInstancePlugin(ActivationCallback callback) : callback_(std::move(callback)) {}
  // Takes no settings (Plugin::takes_settings): the identifier names its
  // objects.
  std::string_view name() const override { return "single-instance"; }

 protected:
  ActivationCallback callback_;
};

enum Modifier : uint32_t {
  mod_none = 0,
  mod_shift = 1,
  mod_control = 2,
  mod_alt = 4,
  mod_super = 8
};

struct Shortcut {
  uint32_t modifiers = mod_none;
  std::string key;  // a UI Events `code` value, e.g. "F11"
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

enum class ShortcutState { pressed, released };

struct ShortcutEvent {
  Shortcut shortcut;
  ShortcutState state;
};

using ShortcutHandler = std::function<void(App&, const ShortcutEvent&)>;

class GlobalShortcuts : public Plugin {
 public:
  static constexpr std::string_view plugin_name = "global-shortcut";
  // Takes no settings (Plugin::takes_settings): the program registers its
  // shortcuts itself.
  std::string_view name() const override { return plugin_name; }
  virtual Result<> register_shortcut(const Shortcut& shortcut) = 0;
  virtual Result<> unregister_shortcut(const Shortcut& shortcut) = 0;
  virtual bool is_registered(const Shortcut& shortcut) const = 0;
};

std::unique_ptr<GlobalShortcuts> global_shortcut_plugin(ShortcutHandler handler,
                                                        std::vector<Shortcut> shortcuts);

void call_shortcut(const ShortcutHandler& handler, App& app, const ShortcutEvent& event);

// The registered global-shortcut plugin of `app`, or null.
GlobalShortcuts* global_shortcuts(App& app);

}  // namespace shell
