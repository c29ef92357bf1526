#pragma once
// The keys and mouse buttons a browser engine gives by default: reload,
// history, print and find on page. The page sees each key first and keeps it when it
// handles the key itself. No zoom: the program offers none.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

namespace shell {

enum class BrowserAction {
  reload,
  reload_from_network,
  back,
  forward,
  print,
  find,
  find_next,
  find_previous
};

// The action of a key press with these modifiers, if any.
std::optional<BrowserAction> browser_action_for_key(guint keyval, GdkModifierType state);

// Connects the key and button handlers.
void attach_browser_keys(WebKitWebView* view);
// Adds what the history keys need inside the pages; once per content manager.
void add_browser_key_script(WebKitUserContentManager* content);

}  // namespace shell
