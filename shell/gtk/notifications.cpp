#include "shell/gtk/notifications.h"

#include <gtk/gtk.h>

namespace shell {

namespace {

void on_clicked(WebKitNotification*, gpointer data) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(data));
  if (GTK_IS_WINDOW(top)) gtk_window_present(GTK_WINDOW(top));
}

gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer) {
  // Gone with the view: the window it would raise is gone too.
  g_signal_connect_object(notification, "clicked", G_CALLBACK(on_clicked), view, GConnectFlags(0));
  return FALSE;  // the engine shows it
}

}  // namespace

void attach_notifications(WebKitWebView* view) {
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), nullptr);
}

}  // namespace shell
