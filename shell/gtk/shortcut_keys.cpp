/*
 * Keeps the registered shortcuts in a list and turns a key press or release into at most one event
 * for them. Adding a shortcut resolves its key name to a key symbol once, so handling a key only
 * compares numbers. An entry's down flag ties a release to the press taken before it.
 */
#include "shell/gtk/shortcut_keys.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <charconv>

namespace shell {

std::optional<guint> keyval_of_code(std::string_view code) {
  // A leading zero is refused, so "F05" cannot become a second name for F5.
  if (code.size() < 2 || code.size() > 3 || code[0] != 'F' || code[1] == '0') return std::nullopt;
  unsigned n = 0;
  auto [end, ec] = std::from_chars(code.data() + 1, code.data() + code.size(), n);
  // Parsing stops at the first non-digit, so the end check is what refuses "F1x".
  if (ec != std::errc() || end != code.data() + code.size() || n < 1 || n > 24) return std::nullopt;
  // The function-key symbols are consecutive: F5 gives GDK_KEY_F1 + 4.
  return GDK_KEY_F1 + (n - 1);
}

uint32_t modifiers_of_state(guint state) {
  uint32_t m = mod_none;
  if (state & GDK_SHIFT_MASK) m |= mod_shift;
  if (state & GDK_CONTROL_MASK) m |= mod_control;
  if (state & GDK_MOD1_MASK) m |= mod_alt;
  if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) m |= mod_super;
  return m;
}

Result<> ShortcutKeys::add(const Shortcut& shortcut) {
  auto keyval = keyval_of_code(shortcut.key);
  if (!keyval) return Error{"key " + shortcut.key + " cannot be a global shortcut"};
  if (contains(shortcut))
    return Error{"shortcut " + shortcut.key + " is already registered", ErrorKind::exists};
  entries_.push_back(Entry{shortcut, *keyval});
  return ok();
}

Result<> ShortcutKeys::remove(const Shortcut& shortcut) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.shortcut == shortcut; });
  if (it == entries_.end()) return Error{"shortcut " + shortcut.key + " is not registered"};
  // If the key is still held, its release finds no entry and passes on unconsumed.
  entries_.erase(it);
  return ok();
}

bool ShortcutKeys::contains(const Shortcut& shortcut) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.shortcut == shortcut; });
}

KeyOutcome ShortcutKeys::on_key(const KeyEvent& key) {
  if (key.press) {
    const uint32_t mods = modifiers_of_state(key.state);
    for (Entry& e : entries_) {
      // Modifiers must match exactly: Ctrl+F5 does not fire on Ctrl+Shift+F5.
      if (e.keyval != key.keyval || e.shortcut.modifiers != mods) continue;
      // A held key repeats its press: one press per stroke.
      if (e.down) return KeyOutcome{true, std::nullopt};
      e.down = true;
      return KeyOutcome{true, ShortcutEvent{e.shortcut, ShortcutState::pressed}};
    }
    return {};
  }
  // The release ends the stroke whatever modifiers are held by then.
  for (Entry& e : entries_) {
    if (e.keyval != key.keyval || !e.down) continue;
    e.down = false;
    return KeyOutcome{true, ShortcutEvent{e.shortcut, ShortcutState::released}};
  }
  return {};
}

}  // namespace shell
