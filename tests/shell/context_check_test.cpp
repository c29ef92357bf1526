// What the shell refuses to build with: every setting it has nothing to
// honour with, and fields that contradict each other, each with the message
// that names it. The plugins' own refusal of settings they do not take.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "tests/shell/test_context.h"

namespace {

// The plugin names check_context is told are registered. The plugin settings cases turn on this
// list: "single-instance" is on it and passes, "updater" is not and is refused.
constexpr std::string_view registered[] = {"single-instance", "global-shortcut"};

// One change to a fresh, acceptable context, and the whole message it must lead to.
struct Case {
  const char* name;
  std::function<void(shell::AppContext&)> change;
  std::string error;  // empty: accepted
};

// Builds the full refusal around the identifier as given, so the identifier cases also check that
// the message quotes it unchanged, even when it is 256 bytes long.
std::string not_an_identifier(const std::string& id) {
  return "application identifier \"" + id +
         "\": not a name such as com.example.app (two or more dot-separated parts of letters, "
         "digits, '-' and '_', none starting with a digit)";
}

// Runs check_context alone, with no builder or plugin, so a refusal here depends on the context
// and the list of names and on nothing else.
TEST(CheckContext, RefusesWhatTheShellCannotHonour) {
  using shell::AppContext;
  // "com." is 4 bytes and 251 more make 255, the longest identifier accepted. The case after it
  // adds one "a" and must be refused at 256. The lambdas capture this string by reference, so it
  // has to outlive the cases.
  const std::string longest_id = "com." + std::string(251, 'a');
  const Case cases[] = {
      {"the program's own settings", [](AppContext&) {}, ""},
      // Identity.
      {"no product name", [](AppContext& c) { c.product_name.clear(); }, "product name: empty"},
      {"an identifier of one part", [](AppContext& c) { c.identifier = "telva"; },
       not_an_identifier("telva")},
      {"an empty identifier part", [](AppContext& c) { c.identifier = "com..telva"; },
       not_an_identifier("com..telva")},
      {"an identifier part starting with a digit",
       [](AppContext& c) { c.identifier = "com.2telva"; }, not_an_identifier("com.2telva")},
      {"a slash in the identifier", [](AppContext& c) { c.identifier = "com.telva/desktop"; },
       not_an_identifier("com.telva/desktop")},
      {"an identifier of 255 bytes", [&](AppContext& c) { c.identifier = longest_id; }, ""},
      {"an identifier of 256 bytes", [&](AppContext& c) { c.identifier = longest_id + "a"; },
       not_an_identifier(longest_id + "a")},
      {"the identifiers of the tests",
       [](AppContext& c) { c.identifier = "com.telva.wine-test_2"; }, ""},
      {"a version that does not parse", [](AppContext& c) { c.version = "3.0"; },
       "version: expected MAJOR.MINOR.PATCH (\"3.0\")"},
      {"no version", [](AppContext& c) { c.version.clear(); },
       "version: expected MAJOR.MINOR.PATCH (\"\")"},
      {"a package version of another number", [](AppContext& c) { c.package_version.patch = 1; },
       "package version 3.0.1 disagrees with the version \"3.0.0\""},
      {"a package version with a pre-release part",
       [](AppContext& c) { c.package_version.pre_release = "rc.1"; },
       "package version 3.0.0-rc.1 disagrees with the version \"3.0.0\""},
      {"a version and package version that agree",
       [](AppContext& c) {
         c.version = "3.1.0-rc.1+b7";
         // All parts have to agree, not just the three numbers: "3.1.0-rc.1+b7" is 3, 1, 0,
         // pre-release "rc.1" and build "b7". The case before this one differs by its pre-release
         // part alone and is refused.
         c.package_version = {3, 1, 0, "rc.1", "b7"};
       },
       ""},
      // Security settings honoured.
      {"a content security policy", [](AppContext& c) { c.security.csp = "default-src 'self'"; },
       ""},
      {"an empty content security policy", [](AppContext& c) { c.security.csp = ""; },
       "content security policy: empty (unset means none)"},
      {"a line break in the content security policy",
       [](AppContext& c) { c.security.csp = "default-src 'self'\r\nX-Injected: 1"; },
       "content security policy: a control character"},
      {"a frozen prototype", [](AppContext& c) { c.security.freeze_prototype = true; }, ""},
      {"extra headers",
       [](AppContext& c) {
         // Marks the edge of what a value may hold: it may be empty, and a tab is accepted
         // although other control characters, such as a line feed or NUL, are refused below.
         c.security.local_content_headers = {{"X-Frame-Options", "DENY"},
                                             {"Cross-Origin-Opener-Policy", "same-origin"},
                                             {"X-Empty", ""},
                                             {"X-Tab", "a\tb"}};
       },
       ""},
      {"a policy as a header when none is set",
       [](AppContext& c) {
         // Accepted because the policy then has a single source. The same header is refused
         // further down, where security.csp is set too.
         c.security.local_content_headers = {{"Content-Security-Policy", "default-src 'self'"}};
       },
       ""},
      // Security settings refused.
      {"a development policy", [](AppContext& c) { c.security.dev_csp = "default-src *"; },
       "development content security policy: the shell has no development mode"},
      {"the file protocol", [](AppContext& c) { c.security.file_protocol_enabled = true; },
       "file protocol: the shell lets no page load files from the disk"},
      {"a file protocol scope", [](AppContext& c) { c.security.file_protocol_scope = {"$HOME/*"}; },
       "file protocol scope: the shell lets no page load files from the disk"},
      {"an isolated command bridge",
       [](AppContext& c) { c.security.isolate_command_bridge = true; },
       "command bridge isolation: the shell has no isolated bridge frame"},
      {"a global shell object", [](AppContext& c) { c.security.global_shell_object = true; },
       "global shell object: the shell exposes no object to pages"},
      {"a header name with a space",
       [](AppContext& c) {
         c.security.local_content_headers = {{"X Frame", "1"}};
       },
       "local content header \"X Frame\": not a header name"},
      {"a header name with a colon",
       [](AppContext& c) {
         // A colon ends the name in a header line, so it can't be part of one.
         c.security.local_content_headers = {{"X-A:", "1"}};
       },
       "local content header \"X-A:\": not a header name"},
      {"an empty header name",
       [](AppContext& c) {
         c.security.local_content_headers = {{"", "1"}};
       },
       "local content header \"\": not a header name"},
      {"a line break in a header value",
       [](AppContext& c) {
         // Written out as it stands, the line feed would end this header and turn the rest of the
         // value into a second one, Set-Cookie.
         c.security.local_content_headers = {{"X-A", "1\nSet-Cookie: a=b"}};
       },
       "local content header \"X-A\": a control character in its value"},
      {"a NUL in a header value",
       [](AppContext& c) {
         // The explicit length of 2 keeps the NUL in the string. Built from the literal alone, it
         // would stop at the NUL and hold just "1", an ordinary value.
         c.security.local_content_headers = {{"X-A", std::string("1\0", 2)}};
       },
       "local content header \"X-A\": a control character in its value"},
      {"the media type",
       [](AppContext& c) {
         // Given in lower case, as the transfer encoding below is in capitals: the shell's own
         // headers are recognised in whatever case they are written, and the message repeats the
         // name as it was given.
         c.security.local_content_headers = {{"content-type", "text/plain"}};
       },
       "local content header \"content-type\": the shell's own, from the file it serves"},
      {"the length",
       [](AppContext& c) {
         c.security.local_content_headers = {{"Content-Length", "1"}};
       },
       "local content header \"Content-Length\": the shell's own, from the file it serves"},
      {"an encoding",
       [](AppContext& c) {
         c.security.local_content_headers = {{"Content-Encoding", "br"}};
       },
       "local content header \"Content-Encoding\": the shell's own, from the file it serves"},
      {"a transfer encoding",
       [](AppContext& c) {
         c.security.local_content_headers = {{"TRANSFER-ENCODING", "chunked"}};
       },
       "local content header \"TRANSFER-ENCODING\": the shell's own, from the file it serves"},
      {"a name given twice in two cases",
       [](AppContext& c) {
         // Header names ignore case, so "X-A" and "x-a" are one header with two values. The
         // message names the second, where the clash is found.
         c.security.local_content_headers = {{"X-A", "1"}, {"x-a", "2"}};
       },
       "local content header \"x-a\": given twice"},
      {"a policy both ways",
       [](AppContext& c) {
         c.security.csp = "default-src 'self'";
         // The clash with security.csp is found despite the lower-case name.
         c.security.local_content_headers = {{"content-security-policy", "default-src *"}};
       },
       "local content header \"content-security-policy\": the content security policy is set "
       "as well"},
      // Plugin settings: a registered plugin decides on its own entry.
      {"settings for a registered plugin",
       [](AppContext& c) {
         // check_context asks only whether the name is registered and doesn't judge the text. The
         // plugin refuses this same "{}" itself, through no_plugin_settings, as the next test
         // shows.
         c.plugin_settings = {{"single-instance", "{}"}};
       },
       ""},
      {"settings for a plugin that is not registered",
       [](AppContext& c) {
         c.plugin_settings = {{"updater", "{}"}};
       },
       "plugin settings for \"updater\": no such plugin is registered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new context for each case, so that one change can't add to the next.
    AppContext context = shell_test::test_context();
    c.change(context);
    const shell::Result<> r = shell::check_context(context, registered);
    if (c.error.empty()) {
      // The streamed part is evaluated only when the expectation fails, so error() isn't called on
      // a success.
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

// The check a plugin without settings makes on its own behalf: it looks up its own name in the
// context and refuses a non-empty text there, whatever that text says.
TEST(NoPluginSettings, APluginThatTakesNoneRefusesItsOwnEntry) {
  struct PluginCase {
    // Plugin name to settings text, the same shape as the context's plugin_settings.
    std::map<std::string, std::string> settings;
    bool refused;
  };
  const PluginCase cases[] = {
      {{}, false},
      {{{"single-instance", ""}}, false},    // empty: the same as none
      {{{"global-shortcut", "{}"}}, false},  // another plugin's
      {{{"single-instance", "{}"}}, true},
      {{{"single-instance", "{\"args\": true}"}}, true},
  };
  for (const PluginCase& c : cases) {
    shell::AppContext context = shell_test::test_context();
    context.plugin_settings = c.settings;
    const shell::Result<> r = shell::no_plugin_settings(context, "single-instance");
    // begin() of an empty map must not be dereferenced, so the case without settings prints an
    // empty string instead.
    EXPECT_EQ(!r, c.refused) << (c.settings.empty() ? "" : c.settings.begin()->second);
    if (!r) {
      EXPECT_EQ(r.error().message, "plugin settings: this plugin takes none");
    }
  }
}

// Checks both what document_start_scripts adds and where: the program's scripts keep their order
// and come first, and the shell's script follows them.
TEST(DocumentStartScripts, AFrozenPrototypeAddsTheShellsScriptLast) {
  const std::vector<std::string> own = {"window.a = 1;", "window.b = 2;"};
  shell::SecuritySettings security;
  // With default settings nothing is added: the two scripts come back as they were, and an empty
  // list stays empty.
  EXPECT_EQ(shell::document_start_scripts(security, own), own);
  EXPECT_TRUE(shell::document_start_scripts(security, {}).empty());
  security.freeze_prototype = true;
  const std::vector<std::string> scripts = shell::document_start_scripts(security, own);
  // The size is asserted first because the lines below index up to 2: two own scripts plus the
  // shell's one.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0], own[0]);
  EXPECT_EQ(scripts[1], own[1]);
  EXPECT_EQ(scripts[2], shell::freeze_prototype_script);
  // The comparison above holds whatever the constant contains, so this looks into its text for the
  // call that does the freezing.
  EXPECT_NE(shell::freeze_prototype_script.find("Object.freeze(Object.prototype)"),
            std::string_view::npos);
}

}  // namespace
