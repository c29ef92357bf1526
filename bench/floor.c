// The floor: the least a GTK 3 window of the web engine costs when it shows
// a page. Engine defaults throughout but one: pages may play audio without
// a click, as in the program and in the Chromium the benchmark runs.
//
//   telva_floor <url>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void on_destroy(GtkWidget* window, gpointer data) {
  (void)window;
  (void)data;
  gtk_main_quit();
}

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: telva_floor <url>\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The title the benchmark finds windows by.
  gtk_window_set_title(GTK_WINDOW(window), "TELVA");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, NULL);
  GtkWidget* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "website-policies", policies, NULL);
  g_object_unref(policies);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
