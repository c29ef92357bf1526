// Windows with one web view: the GTK frame, its bars around the page, its
// events and the window operations. The web view itself: webview.cpp.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/core.h"
#include "shell/gtk/find_bar.h"
#include "shell/gtk/permissions.h"
#include "shell/hooks.h"

namespace shell {

namespace {

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<WindowImpl*>(data)->notify(WindowEventKind::focus_changed, true);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<WindowImpl*>(data)->notify(WindowEventKind::focus_changed, false);
  return FALSE;
}

// Connected ahead of the window's own handler, which hands keys to the web
// view: a held shortcut never reaches the page. The filter is the shortcut
// plugin's own, guarded as a callback from the toolkit's frames; the
// program's handler inside it is called as every plugin's is (plugins.h).
gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto core = static_cast<WindowImpl*>(data)->app_core();
  return core && core->key_filter &&
         call_hook("key-filter", false, [&] { return core->key_filter(*event); });
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowImpl*>(data)->notify(WindowEventKind::close_requested);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<WindowImpl*>(data);
  close_webview(*impl);
  if (auto core = impl->core.lock()) core->window_gone(impl->label);  // deletes impl
}

// The display server fills a newly mapped window with its background before
// the toolkit draws anything: make that the window's colour too.
void on_realize(GtkWidget* window, gpointer data) {
  const GdkRGBA* colour = static_cast<const GdkRGBA*>(data);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(gtk_widget_get_window(window), colour);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void set_window_background(GtkWidget* window, const Rgba& c) {
  auto* colour = new GdkRGBA(to_gdk(c));
  g_signal_connect_data(
      window, "realize", G_CALLBACK(on_realize), colour,
      [](gpointer p, GClosure*) { delete static_cast<GdkRGBA*>(p); }, GConnectFlags(0));
  GRef<GtkCssProvider> css(gtk_css_provider_new());
  g_autofree gchar* rule = g_strdup_printf("window { background-color: rgba(%u,%u,%u,%.3f); }", c.r,
                                           c.g, c.b, c.a / 255.0);
  gtk_css_provider_load_from_data(css.get(), rule, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

Result<> AppCore::create_window_impl(WindowDesc desc) {
  auto impl = std::make_unique<WindowImpl>(shared_from_this(), desc);
  create_webview(*this, *impl);
  WebKitWebView* view = impl->view;

  GtkWidget* window = gtk_application_window_new(gtk_app);
  impl->gtk_window = GTK_WINDOW(window);
  gtk_window_set_title(impl->gtk_window, desc.title.c_str());
  gtk_window_set_default_size(impl->gtk_window, desc.inner_size.width, desc.inner_size.height);
  if (desc.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = desc.min_inner_size->width;
    hints.min_height = desc.min_inner_size->height;
    gtk_window_set_geometry_hints(impl->gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (desc.background) set_window_background(window, *desc.background);
  // The page between the window's own bars: permission questions above it,
  // find on page below.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  attach_permission_questions(view, GTK_BOX(box), permissions, impl->desc.permission_origins,
                              impl->texts().permissions);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  attach_find_bar(view, GTK_BOX(box), impl->texts().find_bar);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_show(box);
  attach_webview(*impl);

  WindowImpl* raw = impl.get();
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), raw);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), raw);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), raw);
  g_signal_connect(window, "key-release-event", G_CALLBACK(on_key), raw);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw);

  windows.emplace(impl->label, std::move(impl));
  if (desc.visible) gtk_widget_show(window);
  load_first_content(*raw);
  return ok();
}

// The platform's part of the Window operations (shell/core.h).

Result<> WindowImpl::show_impl() {
  gtk_widget_show(GTK_WIDGET(gtk_window));
  return ok();
}

Result<bool> WindowImpl::is_visible_impl() {
  return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(gtk_window)));
}

Result<> WindowImpl::unminimise_impl() {
  gtk_window_deiconify(gtk_window);
  return ok();
}

Result<> WindowImpl::set_focus_impl() {
  gtk_window_present(gtk_window);
  return ok();
}

Result<bool> WindowImpl::is_fullscreen_impl() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk_window));
  if (!gdk) return false;
  return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<> WindowImpl::set_fullscreen_impl(bool on) {
  if (on)
    gtk_window_fullscreen(gtk_window);
  else
    gtk_window_unfullscreen(gtk_window);
  return ok();
}

Result<> WindowImpl::close_impl() {
  // GTK delivers a close request only to a window that exists on screen.
  if (gtk_widget_get_realized(GTK_WIDGET(gtk_window)))
    gtk_window_close(gtk_window);
  else
    gtk_widget_destroy(GTK_WIDGET(gtk_window));
  return ok();
}

}  // namespace shell
