#include "shell/gtk/popup.h"

#include <gtk/gtk.h>

#include "shell/gtk/browser_keys.h"
#include "shell/gtk/core.h"

namespace shell {

namespace {

// window.close() of the page; allowed while the pop-up has one history entry.
void on_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

void on_title(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
}

}  // namespace

void open_popup(WebKitWebView* opener, const char* uri) {
  GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
  add_browser_key_script(content.get());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(opener),
      "user-content-manager", content.get(), "settings", webkit_web_view_get_settings(opener),
      nullptr));
  // Not one of the application's windows: the program ends with its main window.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  attach_browser_keys(view);
  g_signal_connect(view, "close", G_CALLBACK(on_close), window);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), window);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, uri);
}

}  // namespace shell
