#pragma once
// The application as the desktop's accessibility tree names it.

namespace shell {

// GTK 3 names the accessible application after g_get_prgname()
// (gtk/a11y/gtktoplevelaccessible.c), which also gives WM_CLASS and the
// Wayland app id and so must stay the desktop entry's id; a screen reader
// then said "com.telva.desktop". After this the tree gives
// g_get_application_name(), the name the program shows. Call after GTK's
// start.
void name_accessible_application();

}  // namespace shell
