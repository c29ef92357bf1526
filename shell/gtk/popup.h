#pragma once
// A plain pop-up window for a new-window request the program allowed.

#include <webkit2/webkit2.h>

namespace shell {

// Opens `uri` in a new window of its own, with none of the opener's hooks,
// scripts or command bridge. The engine shares its content manager with any
// view related to the opener, so the pop-up is not related to it: the
// pop-up's page sees no window.opener.
void open_popup(WebKitWebView* opener, const char* uri);

}  // namespace shell
