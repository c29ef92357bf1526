#pragma once
// The keys and mouse buttons a browser engine gives by default: reload,
// history, zoom and print. The page sees each key first and keeps it when it
// handles the key itself.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

namespace shell {

enum class BrowserAction { reload, reload_from_network, back, forward, zoom_in, zoom_out,
                           zoom_reset, print };

// The action of a key press with these modifiers, if any.
std::optional<BrowserAction> browser_action_for_key(guint keyval, GdkModifierType state);

// The next zoom level from `level` (1.0 is 100 %), in the engine's usual steps.
double next_zoom_level(double level, bool in);

// Connects the key, button and wheel handlers.
void attach_browser_keys(WebKitWebView* view);
// Adds what the history keys need inside the pages; once per content manager.
void add_browser_key_script(WebKitUserContentManager* content);

}  // namespace shell
