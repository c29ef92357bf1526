// A context the shell cannot honour ends the build: a setting it has
// nothing for before anything is built, a plugin's settings in that plugin
// as it is initialised, which then goes no further. The same source on both
// backends.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/plugins.h"
#include "tests/shell/test_context.h"

namespace {

// Notes its initialisation; stands for the registered plugins.
class NotingPlugin : public shell::Plugin {
 public:
  // The plugin keeps a reference, so the log must outlive the builder that owns the plugin. The
  // test declares the log before the builder, and locals are destroyed in reverse order.
  explicit NotingPlugin(std::vector<std::string>& log) : log_(log) {}
  std::string_view name() const override { return "noting"; }
  shell::Result<> initialize(shell::App&) override {
    log_.push_back("initialize");
    return shell::ok();
  }

 private:
  std::vector<std::string>& log_;
};

// Each case spoils one setting of an otherwise usable context and expects build_and_run to return
// the exact message. The first four are refused by the shell itself, the last two by the plugin
// the settings are meant for.
TEST(ShellBuild, ASettingTheShellCannotHonourEndsTheBuild) {
  enum class Registered { noting, single_instance, global_shortcut };
  struct Case {
    const char* name;
    Registered plugin;
    std::function<void(shell::AppContext&)> change;
    std::string error;
    // Empty in every case here: the noting plugin's initialize, the plugin callbacks and the setup
    // each add an entry, so anything that ran too early shows up.
    std::vector<std::string> log;  // what ran before the build ended
  };
  const Case cases[] = {
      {"a development policy",
       Registered::noting,
       [](shell::AppContext& c) { c.security.dev_csp = "default-src *"; },
       "development content security policy: the shell has no development mode",
       {}},
      {"a global shell object",
       Registered::noting,
       [](shell::AppContext& c) { c.security.global_shell_object = true; },
       "global shell object: the shell exposes no object to pages",
       {}},
      {"a package version of its own",
       Registered::noting,
       [](shell::AppContext& c) { c.package_version.minor = 1; },
       "package version 3.1.0 disagrees with the version \"3.0.0\"",
       {}},
      {"settings for a plugin nobody registered",
       Registered::noting,
       [](shell::AppContext& c) {
         // Only the noting plugin is registered in this case, so the entry has no taker. The text
         // "{}" counts as settings although the object in it is empty.
         c.plugin_settings = {{"single-instance", "{}"}};
       },
       "plugin settings for \"single-instance\": no such plugin is registered",
       {}},
      {"settings for the single-instance plugin",
       Registered::single_instance,
       [](shell::AppContext& c) {
         // Now the name is registered, so the refusal comes from the plugin's own initialisation,
         // and the message starts with the plugin's name.
         c.plugin_settings = {{"single-instance", "{}"}};
       },
       "single-instance: plugin settings: this plugin takes none",
       {}},
      {"settings for the global-shortcut plugin",
       Registered::global_shortcut,
       [](shell::AppContext& c) {
         c.plugin_settings = {{"global-shortcut", "{\"F11\": 1}"}};
       },
       "global-shortcut: plugin settings: this plugin takes none",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    shell::Builder builder;
    switch (c.plugin) {
      case Registered::noting:
        builder.plugin(std::make_unique<NotingPlugin>(log));
        break;
      case Registered::single_instance:
        builder.plugin(
            shell::single_instance_plugin([&](shell::App&, std::vector<std::string>, std::string) {
              log.push_back("activated");
            }));
        break;
      case Registered::global_shortcut:
        builder.plugin(shell::global_shortcut_plugin(
            [&](shell::App&, const shell::ShortcutEvent&) { log.push_back("shortcut"); },
            {{shell::mod_none, "F11"}}));
        break;
    }
    // The setup fails on purpose: a setting that slipped through would show as the message "the
    // setup ran" and a "setup" entry in the log.
    builder.setup([&](shell::App&) -> shell::Result<> {
      log.push_back("setup");
      return shell::Error{"the setup ran"};
    });
    shell::AppContext context = shell_test::test_context("com.telva.desktop.build-test");
    c.change(context);
    const shell::Result<> r = builder.build_and_run(std::move(context));
    // An assertion, not an expectation, since the next line reads the error, which exists only on
    // failure.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
    EXPECT_EQ(log, c.log);
  }
}

}  // namespace
