#pragma once
// Find on page, as a browser gives it: Ctrl+F opens a bar below the page,
// typing finds and scrolls to the first match, Enter or F3 goes to the next
// and Shift+Enter or Shift+F3 to the one before; Escape closes the bar and
// gives the keyboard back to the page. Keys typed in the bar never reach the
// page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/texts.h"

namespace shell {

enum class FindStep { open, next, previous };

// Packs the bar, hidden, at the end of `box`, which holds the view; it says
// `texts`.
void attach_find_bar(WebKitWebView* view, GtkBox* box, FindBarTexts texts);
// Opens the bar with its text selected, or goes to the next or previous
// match (opening the bar first). False for a view without a bar.
bool find_in_page(WebKitWebView* view, FindStep step);

}  // namespace shell
