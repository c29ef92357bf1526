#pragma once
// The global-shortcut plugin's key logic, apart from GTK's signals so that
// it is tested without a display: which shortcuts are held, and what one key
// event of a focused window means for them.

#include <gdk/gdk.h>

#include <optional>
#include <vector>

#include "shell/plugins.h"
#include "shell/result.h"

namespace shell {

// The key symbol of a UI Events `code` value the plugin can hold ("F1" to
// "F24"), or none.
std::optional<guint> keyval_of_code(std::string_view code);

// The shell's modifier bits of an event's state; lock keys do not count.
uint32_t modifiers_of_state(guint state);

struct KeyEvent {
  guint keyval = 0;
  guint state = 0;  // GdkModifierType of the event
  bool press = true;
};

struct KeyOutcome {
  // The event is the shortcut's and goes no further (not to the page).
  bool consumed = false;
  // What to tell the handler; none for a swallowed auto-repeat.
  std::optional<ShortcutEvent> event;
};

class ShortcutKeys {
 public:
  Result<> add(const Shortcut& shortcut);
  Result<> remove(const Shortcut& shortcut);
  bool contains(const Shortcut& shortcut) const;
  KeyOutcome on_key(const KeyEvent& key);

 private:
  struct Entry {
    Shortcut shortcut;
    guint keyval;
    bool down = false;  // pressed and not yet released
  };
  std::vector<Entry> entries_;
};

}  // namespace shell
