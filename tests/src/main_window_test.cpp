/*
 * Checks what the program hands to the shell: the main window's description, with its page script
 * and hooks, and the application context. Two of the hooks are called directly with parsed URLs
 * and their answers compared. The context is held against expected values, the shell's own check,
 * the build's name and version, the Windows resource template, and the permission decision for the
 * commands in its catalogue.
 */
#include "src/main_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "src/app_context.h"
#include "src/page_script.h"

namespace telva {
namespace {

TEST(MainWindow, Parameters) {
  const shell::WindowDesc d = main_window_desc("music.telva.test", "music.telva.test");
  EXPECT_EQ(d.label, "main");
  EXPECT_EQ(d.first_content, "index.html");
  EXPECT_EQ(d.title, "TELVA");
  EXPECT_EQ(d.inner_size.width, 1280);
  EXPECT_EQ(d.inner_size.height, 800);
  // The size is optional, so its presence is asserted before it is read.
  ASSERT_TRUE(d.min_inner_size);
  EXPECT_EQ(d.min_inner_size->width, 400);
  EXPECT_EQ(d.min_inner_size->height, 600);
  EXPECT_FALSE(d.visible);
  ASSERT_TRUE(d.background);
  for (const shell::Rgba& c : {*d.background, d.webview.background}) {
    EXPECT_EQ(c.r, 10);
    EXPECT_EQ(c.g, 10);
    EXPECT_EQ(c.b, 10);
    EXPECT_EQ(c.a, 255);
  }
  EXPECT_TRUE(d.webview.autoplay_without_gesture);
  EXPECT_TRUE(d.webview.hardware_media_keys);
  ASSERT_EQ(d.webview.document_start_scripts.size(), 1u);
  EXPECT_EQ(d.webview.document_start_scripts[0], page_script);
  EXPECT_TRUE(d.webview.on_navigation);
  EXPECT_EQ(d.webview.main_frame_hosts, std::vector<std::string>{"music.telva.test"});
  EXPECT_TRUE(d.webview.on_new_window);
  EXPECT_TRUE(d.webview.on_page_load);
}

TEST(MainWindow, HooksOwnTheirHosts) {
  // Each hook decides with the host it was given, not a shared one.
  shell::WindowDesc d = main_window_desc("nav.telva.test", "popup.telva.test");
  auto nav = shell::Url::parse("https://nav.telva.test/");
  auto popup = shell::Url::parse("https://popup.telva.test/");
  ASSERT_TRUE(nav && popup);
  // Each host belongs to one hook: the first argument to navigation, the second to new windows.
  // Were they swapped or shared, at least one of the two URLs would be answered as another site.
  EXPECT_EQ(d.webview.on_navigation(*nav), shell::NavigationAnswer::allowed());
  EXPECT_EQ(d.webview.on_new_window(*popup, {}), shell::NewWindowResponse::allow);
}

TEST(MainWindow, NavigationHandsOverAsItsAnswer) {
  // The hook opens nothing itself: what the policy would open is its answer.
  shell::WindowDesc d = main_window_desc("nav.telva.test", "popup.telva.test");
  // The service host stays, a web or mail address elsewhere is handed over as the URL to open, and
  // a scheme without a rule is refused with nothing to open.
  const struct {
    const char* url;
    shell::NavigationAnswer want;
  } cases[] = {
      {"https://nav.telva.test/a", shell::NavigationAnswer::allowed()},
      {"https://elsewhere.test/", shell::NavigationAnswer::handed_over("https://elsewhere.test/")},
      {"mailto:a@b.test", shell::NavigationAnswer::handed_over("mailto:a@b.test")},
      {"ftp://elsewhere.test/", shell::NavigationAnswer::refused()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = shell::Url::parse(c.url);
    ASSERT_TRUE(url);
    EXPECT_EQ(d.webview.on_navigation(*url), c.want);
  }
}

TEST(PageScript, IsSmallPlainAscii) {
  EXPECT_GT(page_script.size(), 200u);
  EXPECT_LT(page_script.size(), 2048u);
  // Read as unsigned because plain char may be signed: a byte of 0x80 or more would then be
  // negative and pass.
  for (unsigned char c : page_script) EXPECT_LT(c, 0x80);
}

TEST(AppContext, Identity) {
  const shell::AppContext c = create_app_context();
  EXPECT_EQ(c.product_name, "TELVA");
  EXPECT_EQ(c.version, "3.0.0");
  EXPECT_EQ(c.identifier, "com.telva.desktop");
  EXPECT_EQ(c.description, "TELVA");
  EXPECT_EQ(c.authors, "");
  EXPECT_EQ(c.short_name, "telva");
  EXPECT_EQ(c.package_version, (shell::SemVer{3, 0, 0, "", ""}));
  EXPECT_TRUE(c.plugin_settings.empty());
  EXPECT_FALSE(c.security.csp);
  EXPECT_FALSE(c.security.dev_csp);
  EXPECT_FALSE(c.security.freeze_prototype);
  EXPECT_FALSE(c.security.global_shell_object);
  EXPECT_FALSE(c.security.file_protocol_enabled);
  EXPECT_TRUE(c.security.file_protocol_scope.empty());
  EXPECT_FALSE(c.security.isolate_command_bridge);
  EXPECT_TRUE(c.security.local_content_headers.empty());
  EXPECT_TRUE(c.permissions.allowed.empty());
  EXPECT_TRUE(c.permissions.denied.empty());
  EXPECT_EQ(c.default_icon.width, 32u);
  EXPECT_EQ(c.default_icon.height, 32u);
  // 32 * 32 pixels of four bytes each.
  EXPECT_EQ(c.default_icon.rgba.size(), 4096u);
  ASSERT_EQ(c.assets.entries().size(), 1u);
  EXPECT_EQ(c.assets.entries()[0].key, "/index.html");
  EXPECT_TRUE(c.assets.get("/index.html"));
}

// The shell builds with the program's context and its two plugins: nothing
// in it is refused.
TEST(AppContext, TheShellHonoursEverySetting) {
  const std::string_view plugins[] = {"single-instance", "global-shortcut"};
  const shell::Result<> r = shell::check_context(create_app_context(), plugins);
  // The message is streamed only when the check fails, so error() is not called on a good result.
  EXPECT_TRUE(r) << r.error().message;
}

// The package fields that nothing reads while the program runs are the
// build's own texts too: the project's name and version, the Windows
// version resource's strings.
TEST(AppContext, AgreesWithTheBuild) {
  const shell::AppContext c = create_app_context();
  EXPECT_EQ(c.short_name, TELVA_PROJECT_NAME);
  EXPECT_EQ(c.version, TELVA_PROJECT_VERSION);
  std::ifstream rc(std::string(TELVA_SOURCE_DIR) + "/packaging/windows/telva.rc.in");
  // Without this stop, a template that could not be opened would show up as two missing strings.
  ASSERT_TRUE(rc);
  // The extra parentheses keep this a variable; without them it would declare a function.
  const std::string resource((std::istreambuf_iterator<char>(rc)),
                             std::istreambuf_iterator<char>());
  for (const auto& [name, value] :
       {std::pair{"FileDescription", c.description}, std::pair{"ProductName", c.product_name}}) {
    // Builds the resource line as the template must write it, for example VALUE "ProductName",
    // "TELVA". The search is for plain text, so other spacing, or a placeholder instead of the
    // value, fails.
    const std::string line = std::string("VALUE \"") + name + "\", \"" + value + "\"";
    EXPECT_NE(resource.find(line), std::string::npos) << line;
  }
}

TEST(AppContext, NoPageMayCallAnything) {
  const shell::AppContext c = create_app_context();
  for (const auto& group : c.permission_catalogue) {
    for (std::string_view command : group.commands) {
      // A command is asked for under its full name, made of "plugin:", the group, "|" and the
      // command, and the refusal must repeat that name.
      const std::string name = "plugin:" + std::string(group.name) + "|" + std::string(command);
      // With nothing in the allowed list, even a request with the main window's label and the
      // service's https origin is refused.
      auto r = shell::decide_command(c.permissions,
                                     {name, "main", "main", "https://music.telva.test"}, false);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, "Command " + name + " not allowed by ACL");
    }
  }
}

}  // namespace
}  // namespace telva
