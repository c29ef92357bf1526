/*
 * Pins the exact browser argument string that webview2_browser_arguments builds from a
 * WebViewDesc. One test takes the description of the program's own main window, so a changed
 * setting there shows here; the other varies the settings directly.
 */
#include "shell/win32/webview2_arguments.h"

#include <gtest/gtest.h>

#include "src/main_window.h"

namespace {

// What the program's window hands the Windows engine.
TEST(WebView2Arguments, MainWindowGetsTheFullString) {
  const shell::WindowDesc desc = telva::main_window_desc("h", "h");
  const std::string args = shell::webview2_browser_arguments(desc.webview);
  EXPECT_EQ(args,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--enable-features=HardwareMediaKeyHandling "
            "--autoplay-policy=no-user-gesture-required");
  // The three switches are 62, 42 and 42 characters long, and two single spaces between them make
  // 148.
  EXPECT_EQ(args.size(), 148u);
}

TEST(WebView2Arguments, FollowsTheSettingsAndPassesExplicitOnesUnchanged) {
  struct Case {
    bool media_keys, autoplay;
    std::string given, expected;
  };
  // The disabled features are present even with both settings off. Given arguments replace the
  // whole string: in the last case both settings are on, yet nothing is added and the double space
  // stays.
  const Case cases[] = {
      {false, false, "", "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"},
      {true, false, "",
       "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
       "--enable-features=HardwareMediaKeyHandling"},
      {false, true, "",
       "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
       "--autoplay-policy=no-user-gesture-required"},
      {true, true, "--lang=ru  --x", "--lang=ru  --x"},
  };
  for (const Case& c : cases) {
    shell::WebViewDesc desc;
    desc.hardware_media_keys = c.media_keys;
    desc.autoplay_without_gesture = c.autoplay;
    desc.additional_browser_args = c.given;
    EXPECT_EQ(shell::webview2_browser_arguments(desc), c.expected);
  }
}

}  // namespace
