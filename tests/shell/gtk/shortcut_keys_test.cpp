// The global-shortcut plugin's key logic: which key strokes are the held
// shortcut's, one press per stroke, and what reaches the page.

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/gtk/shortcut_keys.h"

namespace {

using shell::KeyEvent;
using shell::Shortcut;
using shell::ShortcutKeys;

const Shortcut f11{shell::mod_none, "F11"};

KeyEvent press(guint keyval, guint state = 0) {
  return {keyval, state, true};
}
KeyEvent release(guint keyval, guint state = 0) {
  return {keyval, state, false};
}

// "pressed", "released", "swallowed" (consumed, no event) or "page".
std::string feed(ShortcutKeys& keys, const KeyEvent& key) {
  auto out = keys.on_key(key);
  if (!out.consumed) return out.event ? "bad: event for a key the page gets" : "page";
  if (!out.event) return "swallowed";
  EXPECT_EQ(out.event->shortcut, f11);
  return out.event->state == shell::ShortcutState::pressed ? "pressed" : "released";
}

TEST(ShortcutKeys, StrokesOfTheHeldKey) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> keys;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"one stroke", {press(GDK_KEY_F11), release(GDK_KEY_F11)}, {"pressed", "released"}},
      {"auto-repeat is one press",
       {press(GDK_KEY_F11), press(GDK_KEY_F11), press(GDK_KEY_F11), release(GDK_KEY_F11)},
       {"pressed", "swallowed", "swallowed", "released"}},
      {"two strokes",
       {press(GDK_KEY_F11), release(GDK_KEY_F11), press(GDK_KEY_F11)},
       {"pressed", "released", "pressed"}},
      {"shift and control are other shortcuts",
       {press(GDK_KEY_F11, GDK_SHIFT_MASK), release(GDK_KEY_F11, GDK_SHIFT_MASK),
        press(GDK_KEY_F11, GDK_CONTROL_MASK), press(GDK_KEY_F11, GDK_MOD1_MASK),
        press(GDK_KEY_F11, GDK_SUPER_MASK | GDK_MOD4_MASK)},
       {"page", "page", "page", "page", "page"}},
      {"caps and num lock do not count",
       {press(GDK_KEY_F11, GDK_LOCK_MASK | GDK_MOD2_MASK), release(GDK_KEY_F11)},
       {"pressed", "released"}},
      {"a modifier pressed while held still ends the stroke",
       {press(GDK_KEY_F11), release(GDK_KEY_F11, GDK_SHIFT_MASK)},
       {"pressed", "released"}},
      {"other keys",
       {press(GDK_KEY_F10), press(GDK_KEY_F12), press(GDK_KEY_a), release(GDK_KEY_F11)},
       {"page", "page", "page", "page"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShortcutKeys keys;
    ASSERT_TRUE(keys.add(f11));
    std::vector<std::string> got;
    for (const KeyEvent& k : c.keys) got.push_back(feed(keys, k));
    EXPECT_EQ(got, c.want);
  }
}

TEST(ShortcutKeys, TableOfRegistrations) {
  ShortcutKeys keys;
  EXPECT_FALSE(keys.contains(f11));
  EXPECT_EQ(feed(keys, press(GDK_KEY_F11)), "page");  // not held: the page's key
  ASSERT_TRUE(keys.add(f11));
  EXPECT_TRUE(keys.contains(f11));
  auto twice = keys.add(f11);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().kind, shell::ErrorKind::exists);
  EXPECT_EQ(twice.error().message, "shortcut F11 is already registered");
  EXPECT_TRUE(keys.add(Shortcut{shell::mod_shift, "F11"}));  // another shortcut
  ASSERT_TRUE(keys.remove(f11));
  EXPECT_FALSE(keys.contains(f11));
  EXPECT_FALSE(keys.remove(f11));
  EXPECT_EQ(feed(keys, press(GDK_KEY_F11)), "page");
}

TEST(ShortcutKeys, UnregisteredWhileHeldStartsAfresh) {
  ShortcutKeys keys;
  ASSERT_TRUE(keys.add(f11));
  EXPECT_EQ(feed(keys, press(GDK_KEY_F11)), "pressed");
  // Focus lost with the key down: its release went to another program.
  ASSERT_TRUE(keys.remove(f11));
  ASSERT_TRUE(keys.add(f11));
  EXPECT_EQ(feed(keys, press(GDK_KEY_F11)), "pressed");
}

TEST(ShortcutKeys, KeysThatCanBeHeld) {
  const std::pair<const char*, guint> known[] = {
      {"F1", GDK_KEY_F1}, {"F11", GDK_KEY_F11}, {"F24", GDK_KEY_F24}};
  for (auto [code, keyval] : known) EXPECT_EQ(shell::keyval_of_code(code), keyval) << code;
  for (const char* code : {"", "F", "F0", "F01", "F25", "F111", "f11", "F1x", "KeyA", "F-1"}) {
    EXPECT_FALSE(shell::keyval_of_code(code)) << code;
    ShortcutKeys keys;
    EXPECT_FALSE(keys.add(Shortcut{shell::mod_none, code})) << code;
  }
}

}  // namespace
