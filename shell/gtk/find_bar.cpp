/*
 * Builds a search bar next to a web view and ties it to the view's find controller. Edits and keys
 * in the entry become calls on the controller, whose answers come back later as signals that set
 * the status label. The state shared by the callbacks hangs on the view as object data, where
 * find_in_page looks it up, so attach_find_bar has to run first.
 */
#include "shell/gtk/find_bar.h"

#include <string>
#include <utility>

namespace shell {

namespace {

constexpr const char* data_key = "telva-find-bar";
// Wrapping makes a step past the last match land on the first. The controller keeps these options
// for the later next and previous steps.
constexpr guint find_options =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

struct FindBar {
  WebKitWebView* view;
  WebKitFindController* find;  // one reference, dropped with the bar's state
  FindBarTexts texts;
  GtkWidget* bar = nullptr;  // owned by the box; cleared when destroyed
  GtkEntry* entry = nullptr;
  GtkLabel* status = nullptr;

  WebKitFindController* controller() const { return find; }

  // Runs at each edit. An emptied entry ends the search, which also removes the highlights, and
  // clears the label here because no result signal will do it.
  void search() {
    const char* text = gtk_entry_get_text(entry);
    if (!text || !*text) {
      webkit_find_controller_search_finish(controller());
      gtk_label_set_text(status, "");
      return;
    }
    webkit_find_controller_search(controller(), text, find_options, G_MAXUINT);
  }

  void step(FindStep s) {
    const char* text = gtk_entry_get_text(entry);
    if (!text || !*text) return;
    // A search still on another text (or none) starts from the top.
    const char* current = webkit_find_controller_get_search_text(controller());
    // The controller's text may be null before the first search; g_strcmp0 then reports a
    // difference, and a new search begins whichever direction was asked for.
    if (g_strcmp0(current, text) != 0)
      search();
    else if (s == FindStep::previous)
      webkit_find_controller_search_previous(controller());
    else
      webkit_find_controller_search_next(controller());
  }

  void open() {
    if (!gtk_widget_get_visible(bar)) gtk_widget_show(bar);
    gtk_widget_grab_focus(GTK_WIDGET(entry));  // selects the text there
  }

  // The entry keeps its text for the next opening. The early return stops a repeated call from
  // moving the focus to the page again.
  void close() {
    if (!gtk_widget_get_visible(bar)) return;
    gtk_widget_hide(bar);
    webkit_find_controller_search_finish(controller());
    gtk_widget_grab_focus(GTK_WIDGET(view));
  }
};

void on_changed(GtkEditable*, gpointer data) {
  static_cast<FindBar*>(data)->search();
}

void on_stop(GtkSearchEntry*, gpointer data) {
  static_cast<FindBar*>(data)->close();
}

void on_close_clicked(GtkButton*, gpointer data) {
  static_cast<FindBar*>(data)->close();
}

gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* f = static_cast<FindBar*>(data);
  // Caps Lock and Num Lock are masked out so that they don't matter. Shift+F3 steps back, while
  // Ctrl+Shift+F3 is neither plain nor Shift alone and is left to the usual handling.
  const guint mods = event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK);
  const bool shift = mods == GDK_SHIFT_MASK;
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_F3:
      if (mods != 0 && !shift) return FALSE;
      f->step(shift ? FindStep::previous : FindStep::next);
      return TRUE;
    case GDK_KEY_Escape:
      f->close();
      return TRUE;
    default:
      return FALSE;
  }
}

void on_found(WebKitFindController*, guint count, gpointer data) {
  auto* f = static_cast<FindBar*>(data);
  const std::string text = count == 1
                               ? f->texts.one_match
                               : fill_in(f->texts.matches, {{"count", std::to_string(count)}});
  // G_MAXUINT is no real count, so the label stays empty rather than showing a huge number.
  gtk_label_set_text(f->status, count == G_MAXUINT ? "" : text.c_str());
}

void on_not_found(WebKitFindController*, gpointer data) {
  auto* f = static_cast<FindBar*>(data);
  gtk_label_set_text(f->status, f->texts.not_found.c_str());
}

}  // namespace

void attach_find_bar(WebKitWebView* view, GtkBox* box, FindBarTexts texts) {
  // The extra reference keeps the controller alive until the cleanup below, which runs while the
  // view is being finalized and may have let go of its own.
  auto* f = new FindBar{
      view, WEBKIT_FIND_CONTROLLER(g_object_ref(webkit_web_view_get_find_controller(view))),
      std::move(texts)};
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(bar), 4);
  // The theme's own background, not the window's dark one, under the theme's
  // text colour.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css, "box { background-color: @theme_bg_color; border-top: 1px solid @borders; }", -1,
      nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context holds its own reference to the provider.
  g_object_unref(css);
  GtkWidget* entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), f->texts.prompt.c_str());
  atk_object_set_name(gtk_widget_get_accessible(entry), f->texts.prompt.c_str());
  GtkWidget* status = gtk_label_new("");
  GtkWidget* close = gtk_button_new_with_label(f->texts.close.c_str());
  gtk_box_pack_start(GTK_BOX(bar), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), status, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(bar), close, FALSE, FALSE, 0);
  // The children are shown here but the bar is not, so open() has only the bar to show.
  gtk_widget_show(entry);
  gtk_widget_show(status);
  gtk_widget_show(close);
  gtk_box_pack_end(box, bar, FALSE, FALSE, 0);
  f->bar = bar;
  f->entry = GTK_ENTRY(entry);
  f->status = GTK_LABEL(status);
  // Sets f->bar to null when the bar goes away before the view; find_in_page and the cleanup test
  // for that.
  g_object_add_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&f->bar));

  g_signal_connect(entry, "changed", G_CALLBACK(on_changed), f);
  g_signal_connect(entry, "stop-search", G_CALLBACK(on_stop), f);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(on_entry_key), f);
  g_signal_connect(close, "clicked", G_CALLBACK(on_close_clicked), f);
  g_signal_connect(f->find, "found-text", G_CALLBACK(on_found), f);
  g_signal_connect(f->find, "failed-to-find-text", G_CALLBACK(on_not_found), f);
  g_object_set_data_full(G_OBJECT(view), data_key, f, [](gpointer p) {
    auto* f = static_cast<FindBar*>(p);
    if (f->bar) {
      g_signal_handlers_disconnect_by_data(f->entry, f);
      // Left registered, the weak pointer would have GLib write into the freed state when the bar
      // goes later.
      g_object_remove_weak_pointer(G_OBJECT(f->bar), reinterpret_cast<gpointer*>(&f->bar));
    }
    g_signal_handlers_disconnect_by_data(f->find, f);
    g_object_unref(f->find);
    delete f;
  });
}

bool find_in_page(WebKitWebView* view, FindStep step) {
  auto* f = static_cast<FindBar*>(g_object_get_data(G_OBJECT(view), data_key));
  if (!f || !f->bar) return false;
  f->open();
  // The bar is open by now, so F3 on a closed bar shows it and steps with the text left there.
  // With an empty entry the step does nothing, and the answer is still true.
  if (step != FindStep::open) f->step(step);
  return true;
}

}  // namespace shell
