#pragma once
// The engine's own pop-up for a new-window request the program allowed.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell {

// A new view related to `opener`, as the engine makes pop-ups: its page has
// window.opener, and a form posted to it arrives with its data. None of the
// opener's hooks are attached to it; it gets a plain window of its own, of the
// size and at the place the page asked for, once the engine says it is ready.
GtkWidget* create_popup(WebKitWebView* opener);

}  // namespace shell
