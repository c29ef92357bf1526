#pragma once
// The engine's own pop-up for a new-window request the program allowed.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace shell {

// A new view related to `opener`, as the engine makes pop-ups: its page has
// window.opener (unless it was opened without one), and a form posted to it
// arrives with its data. None of the opener's hooks are attached to it; it
// gets a plain window of its own, of the size and at the place the page asked
// for, once the engine says it is ready.
GtkWidget* create_popup(WebKitWebView* opener);

// The engine gives a pop-up the scripts of the view that opened it, whatever
// the pop-up's view is given (its configuration is a copy of the opener's), and
// a pop-up opened without an opener looks like any window to its page. What
// tells the views apart where the page cannot forge it is a feature of the
// view's own settings: the Navigation API, which a window's view has on and a
// pop-up's view has off (the engine's default). A script wrapped by
// `own_view_only` runs only where the feature is on.
inline constexpr const char* own_view_feature = "NavigationAPI";

// Switches a feature of the engine on or off; false when the engine has none
// by that identifier.
bool set_feature(WebKitSettings* settings, const char* identifier, bool enabled);

// `source`, to run at document start only in a view whose settings have
// own_view_feature on.
std::string own_view_only(std::string_view source);

}  // namespace shell
