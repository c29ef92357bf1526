#include "shell/gtk/popup.h"

#include <algorithm>

#include "shell/gtk/browser_keys.h"
#include "shell/gtk/core.h"

namespace shell {

namespace {

constexpr int default_width = 800;
constexpr int default_height = 600;

// window.close() of the page, where the engine lets the page close it.
void on_close(WebKitWebView*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
}

// The part of the screen the pop-up may take, in the display's logical pixels.
GdkRectangle work_area(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, default_width, default_height};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// Sized and placed as the page asked, within the screen; the engine may say
// it is ready more than once.
void on_ready_to_show(WebKitWebView* view, gpointer) {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(window) || gtk_widget_get_visible(window)) return;
  GdkRectangle asked{0, 0, 0, 0};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
  const GdkRectangle area = work_area(window);
  const int width = std::min(asked.width > 0 ? asked.width : default_width, area.width);
  const int height = std::min(asked.height > 0 ? asked.height : default_height, area.height);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  if (asked.x != 0 || asked.y != 0) {
    const int x = std::clamp(asked.x, area.x, area.x + area.width - width);
    const int y = std::clamp(asked.y, area.y, area.y + area.height - height);
    gtk_window_move(GTK_WINDOW(window), x, y);
  }
  gtk_widget_show_all(window);
}

// The opener's settings, so that the pop-up draws and behaves as its opener
// does, but the engine's default features: they are no properties, and the one
// that marks the window's own view is switched off.
GRef<WebKitSettings> popup_settings(WebKitSettings* opener) {
  GRef<WebKitSettings> own(webkit_settings_new());
  guint count = 0;
  g_autofree GParamSpec** properties =
      g_object_class_list_properties(G_OBJECT_GET_CLASS(opener), &count);
  for (guint i = 0; i < count; ++i) {
    const GParamSpec* property = properties[i];
    if ((property->flags & G_PARAM_READWRITE) != G_PARAM_READWRITE ||
        (property->flags & G_PARAM_CONSTRUCT_ONLY))
      continue;
    g_auto(GValue) theirs = G_VALUE_INIT;
    g_auto(GValue) ours = G_VALUE_INIT;
    g_value_init(&theirs, property->value_type);
    g_value_init(&ours, property->value_type);
    g_object_get_property(G_OBJECT(opener), property->name, &theirs);
    g_object_get_property(G_OBJECT(own.get()), property->name, &ours);
    // Only what differs: the setters of settings the engine has retired complain.
    if (g_param_values_cmp(properties[i], &theirs, &ours) != 0)
      g_object_set_property(G_OBJECT(own.get()), property->name, &theirs);
  }
  set_feature(own.get(), own_view_feature, false);
  return own;
}

}  // namespace

bool set_feature(WebKitSettings* settings, const char* identifier, bool enabled) {
  g_autoptr(WebKitFeatureList) all = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(all) && !found; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) != 0) continue;
    webkit_settings_set_feature_enabled(settings, feature, enabled);
    found = true;
  }
  return found;
}

std::string own_view_only(std::string_view source) {
  // Checked at document start, before any script of the page has run in the
  // document, so the page can neither add the property nor take it away.
  // `navigation` is what own_view_feature puts on the window.
  return "if ('navigation' in window) {\n" + std::string(source) + "\n}\n";
}

GtkWidget* create_popup(WebKitWebView* opener) {
  // A related view takes the opener's configuration, and with it the opener's
  // scripts, message handlers and content rules, whatever it is given
  // (webkitWebViewConstructed in WebKit's UIProcess/API/glib/WebKitWebView.cpp
  // uses the opener's configurationForNextRelatedView; only the settings are
  // applied afterwards). Its own settings, without the window's mark, make the
  // window's scripts stand down in it.
  GRef<WebKitSettings> settings = popup_settings(webkit_web_view_get_settings(opener));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener,
                                            "settings", settings.get(), nullptr));
  attach_browser_keys(view);
  // Not one of the application's windows: the program ends with its main
  // window. In its window from the start, so that the page's own size
  // defaults to the window's.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), default_width, default_height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "close", G_CALLBACK(on_close), window);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), window);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), nullptr);
  return GTK_WIDGET(view);
}

}  // namespace shell
