#include "shell/gtk/browser_keys.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

using A = BrowserAction;

TEST(BrowserKeys, KeyTable) {
  struct Case {
    guint key;
    guint mods;
    std::optional<A> want;
  };
  constexpr guint C = GDK_CONTROL_MASK, S = GDK_SHIFT_MASK, Alt = GDK_MOD1_MASK;
  const Case cases[] = {
      {GDK_KEY_F5, 0, A::reload},
      {GDK_KEY_F5, S, A::reload_from_network},
      {GDK_KEY_F5, C, std::nullopt},
      {GDK_KEY_r, C, A::reload},
      {GDK_KEY_R, C | S, A::reload_from_network},
      {GDK_KEY_r, 0, std::nullopt},  // typing an "r"
      {GDK_KEY_r, C | Alt, std::nullopt},
      // No zoom keys: they reach the page and do nothing else.
      {GDK_KEY_plus, C | S, std::nullopt},  // plus is shifted on many layouts
      {GDK_KEY_plus, C, std::nullopt},
      {GDK_KEY_equal, C, std::nullopt},
      {GDK_KEY_KP_Add, C, std::nullopt},
      {GDK_KEY_minus, C, std::nullopt},
      {GDK_KEY_underscore, C | S, std::nullopt},
      {GDK_KEY_KP_Subtract, C, std::nullopt},
      {GDK_KEY_0, C, std::nullopt},
      {GDK_KEY_KP_0, C, std::nullopt},
      {GDK_KEY_0, 0, std::nullopt},
      {GDK_KEY_p, C, A::print},
      {GDK_KEY_p, C | S, std::nullopt},
      {GDK_KEY_Back, 0, A::back},
      {GDK_KEY_Forward, 0, A::forward},
      // Alt+arrows reach the page, which moves in the history itself.
      {GDK_KEY_Left, Alt, std::nullopt},
      {GDK_KEY_F11, 0, std::nullopt},  // the shortcut plugin's
      {GDK_KEY_f, C, A::find},
      {GDK_KEY_F, C | GDK_LOCK_MASK, A::find},  // Caps Lock on
      {GDK_KEY_f, 0, std::nullopt},             // typing an "f"
      {GDK_KEY_f, C | S, std::nullopt},
      {GDK_KEY_F3, 0, A::find_next},
      {GDK_KEY_F3, S, A::find_previous},
      {GDK_KEY_F3, C, std::nullopt},
      // Lock keys change nothing.
      {GDK_KEY_F5, GDK_MOD2_MASK | GDK_LOCK_MASK, A::reload},
  };
  for (const Case& c : cases)
    EXPECT_EQ(browser_action_for_key(c.key, static_cast<GdkModifierType>(c.mods)), c.want)
        << gdk_keyval_name(c.key) << " mods " << c.mods;
}

}  // namespace
}  // namespace shell
