// The single-instance and global-shortcut plugins.
//
// Single instance: the application identifier's name on the session bus
// decides which copy runs. A later copy activates the running copy's
// "activate-instance" action with its working directory and arguments, and
// with its start-up token as platform data, which GTK applies before the
// action runs so the running copy may raise its window.
//
// Global shortcuts: a key filter on the shell's windows, ahead of their web
// views, holds the registered keys.

#include "shell/plugins.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "shell/gtk/core.h"
#include "shell/gtk/shortcut_keys.h"

namespace shell {

namespace {

constexpr const char* activation_action = "activate-instance";

std::string current_dir() {
  // The working directory may be gone or unreadable: send it empty then.
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  return cwd ? cwd.get() : "";
}

std::string object_path_of(const std::string& id) {
  // As GApplication derives it from the identifier.
  std::string path = "/" + id;
  for (char& c : path) {
    if (c == '.')
      c = '/';
    else if (c == '-')
      c = '_';
  }
  return path;
}

class SingleInstance final : public SingleInstancePlugin {
 public:
  using SingleInstancePlugin::SingleInstancePlugin;

  Result<> initialize(App& app) override {
    auto owned = core_of<AppCore>(app);
    core_ = owned;
    AppCore& core = *owned;
    // A running copy that vanishes while a later copy reaches it frees its
    // name: try again, so the later copy becomes the running one.
    for (int attempt = 0; attempt < 3; ++attempt) {
      new_gtk_app(core, GApplicationFlags(0));
      add_action(core);
      GApplication* gapp = G_APPLICATION(core.gtk_app);
      if (!g_application_register(gapp, nullptr, nullptr)) continue;
      // Also the case without a session bus: a copy of its own.
      if (!g_application_get_is_remote(gapp)) return ok();
      if (hand_over(core)) {
        cleanup(app);
        std::exit(0);
      }
    }
    // The name cannot be had: run as an independent copy, silently.
    new_gtk_app(core, G_APPLICATION_NON_UNIQUE);
    return ok();
  }

  void cleanup(App& app) override {
    if (GtkApplication* gapp = core_of<AppCore>(app)->gtk_app)
      g_action_map_remove_action(G_ACTION_MAP(gapp), activation_action);
  }

 private:
  // Added before the name is owned, so that a later copy never finds a
  // running copy without it.
  void add_action(AppCore& core) {
    GRef<GSimpleAction> action(g_simple_action_new(activation_action, G_VARIANT_TYPE("(ayaay)")));
    g_signal_connect(action.get(), "activate", G_CALLBACK(on_action), this);
    g_action_map_add_action(G_ACTION_MAP(core.gtk_app), G_ACTION(action.get()));
  }

  static void on_action(GSimpleAction*, GVariant* parameter, gpointer data) {
    auto* self = static_cast<SingleInstance*>(data);
    auto core = self->core_.lock();
    if (!core || !self->callback_) return;
    const gchar* cwd = nullptr;
    g_autoptr(GVariant) args_v = nullptr;
    g_variant_get(parameter, "(^&ay@aay)", &cwd, &args_v);
    gsize n = 0;
    g_autofree const gchar** raw = g_variant_get_bytestring_array(args_v, &n);
    std::vector<std::string> args(raw, raw + n);
    std::string dir = cwd ? cwd : "";
    App app(core);
    call_activation(self->callback_, app, std::move(args), std::move(dir));
  }

  // True when the running copy has handled the activation.
  static bool hand_over(AppCore& core) {
    GApplication* gapp = G_APPLICATION(core.gtk_app);
    // Something else holds the name, or a copy that cannot be activated.
    if (!g_action_group_has_action(G_ACTION_GROUP(gapp), activation_action)) return false;
    GDBusConnection* bus = g_application_get_dbus_connection(gapp);
    if (!bus) return false;
    const std::string& id = core.context.identifier;
    const std::string path = object_path_of(id);

    std::vector<const gchar*> argv;
    for (const std::string& a : core.args) argv.push_back(a.c_str());
    GVariant* parameter = g_variant_new(
        "(@ay@aay)", g_variant_new_bytestring(current_dir().c_str()),
        g_variant_new_bytestring_array(argv.data(), static_cast<gssize>(argv.size())));
    GVariantBuilder platform;
    g_variant_builder_init(&platform, G_VARIANT_TYPE_VARDICT);
    if (!core.startup_id.empty()) {
      // X11 reads the one, Wayland the other.
      g_variant_builder_add(&platform, "{sv}", "desktop-startup-id",
                            g_variant_new_string(core.startup_id.c_str()));
      g_variant_builder_add(&platform, "{sv}", "activation-token",
                            g_variant_new_string(core.startup_id.c_str()));
    }
    GRef<GDBusActionGroup> remote(g_dbus_action_group_get(bus, id.c_str(), path.c_str()));
    g_remote_action_group_activate_action_full(G_REMOTE_ACTION_GROUP(remote.get()),
                                               activation_action, parameter,
                                               g_variant_builder_end(&platform));
    // The running copy answers calls in order on its main thread: its answer
    // to this one means the activation has been handled.
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(bus, id.c_str(), path.c_str(), "org.gtk.Actions", "Describe",
                                    g_variant_new("(s)", activation_action), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    return reply != nullptr;
  }

  std::weak_ptr<AppCore> core_;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(ActivationCallback callback) {
  return std::make_unique<SingleInstance>(std::move(callback));
}

namespace {

class Shortcuts final : public GlobalShortcuts {
 public:
  Shortcuts(ShortcutHandler handler, std::vector<Shortcut> initial)
      : handler_(std::move(handler)), initial_(std::move(initial)) {}

  Result<> initialize(App& app) override {
    auto core = core_of<AppCore>(app);
    std::weak_ptr<AppCore> weak = core;
    core->key_filter = [this, weak](const GdkEventKey& key) {
      KeyOutcome outcome = keys_.on_key(KeyEvent{key.keyval, key.state, key.type == GDK_KEY_PRESS});
      if (outcome.event) {
        if (auto core = weak.lock()) {
          App app(core);
          call_shortcut(handler_, app, *outcome.event);
        }
      }
      return outcome.consumed;
    };
    for (const Shortcut& s : initial_)
      if (auto r = register_shortcut(s); !r) return r;
    return ok();
  }

  void cleanup(App& app) override { core_of<AppCore>(app)->key_filter = nullptr; }

  Result<> register_shortcut(const Shortcut& shortcut) override { return keys_.add(shortcut); }
  Result<> unregister_shortcut(const Shortcut& shortcut) override { return keys_.remove(shortcut); }
  bool is_registered(const Shortcut& shortcut) const override { return keys_.contains(shortcut); }

 private:
  ShortcutHandler handler_;
  std::vector<Shortcut> initial_;
  ShortcutKeys keys_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> global_shortcut_plugin(ShortcutHandler handler,
                                                        std::vector<Shortcut> shortcuts) {
  return std::make_unique<Shortcuts>(std::move(handler), std::move(shortcuts));
}

}  // namespace shell
