#include "shell/gtk/browser_keys.h"

#include <array>

#include "shell/gtk/core.h"

namespace shell {

namespace {

constexpr std::array<double, 17> zoom_steps = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                               1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0};

// Mouse buttons 8 and 9, as X11 and Wayland number them.
constexpr guint button_back = 8;
constexpr guint button_forward = 9;

void run(WebKitWebView* view, BrowserAction action) {
  switch (action) {
    case BrowserAction::reload:
      webkit_web_view_reload(view);
      break;
    case BrowserAction::reload_from_network:
      webkit_web_view_reload_bypass_cache(view);
      break;
    case BrowserAction::back:
      if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
      break;
    case BrowserAction::forward:
      if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
      break;
    case BrowserAction::zoom_in:
    case BrowserAction::zoom_out:
      webkit_web_view_set_zoom_level(
          view, next_zoom_level(webkit_web_view_get_zoom_level(view),
                                action == BrowserAction::zoom_in));
      break;
    case BrowserAction::zoom_reset:
      webkit_web_view_set_zoom_level(view, 1.0);
      break;
    case BrowserAction::print: {
      GRef<WebKitPrintOperation> op(webkit_print_operation_new(view));
      GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
      webkit_print_operation_run_dialog(op.get(), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
      break;
    }
  }
}

// Connected after the engine's own handler, which takes every key to the page
// and hands it back here only when the page did not handle it.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  auto action = browser_action_for_key(event->keyval, static_cast<GdkModifierType>(event->state));
  if (!action) return FALSE;
  run(WEBKIT_WEB_VIEW(widget), *action);
  return TRUE;
}

gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (event->button == button_back) {
    run(WEBKIT_WEB_VIEW(widget), BrowserAction::back);
    return TRUE;
  }
  if (event->button == button_forward) {
    run(WEBKIT_WEB_VIEW(widget), BrowserAction::forward);
    return TRUE;
  }
  return FALSE;
}

gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer) {
  const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods != GDK_CONTROL_MASK) return FALSE;
  double dy = 0;
  if (event->direction == GDK_SCROLL_UP)
    dy = -1;
  else if (event->direction == GDK_SCROLL_DOWN)
    dy = 1;
  else if (event->direction == GDK_SCROLL_SMOOTH)
    gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), nullptr, &dy);
  if (dy == 0) return TRUE;
  run(WEBKIT_WEB_VIEW(widget), dy < 0 ? BrowserAction::zoom_in : BrowserAction::zoom_out);
  return TRUE;
}

// The engine keeps Alt+Left and Alt+Right for a default action of its own
// that does not move in the history, and never hands them back. In a world
// of its own, so the page's scripts neither see nor change it; the check runs
// after the event has reached every listener of the page.
constexpr const char* history_keys_script = R"js(
addEventListener('keydown', function (e) {
  if (!e.altKey || e.ctrlKey || e.shiftKey || e.metaKey) return;
  var step = e.key === 'ArrowLeft' ? -1 : e.key === 'ArrowRight' ? 1 : 0;
  if (step) setTimeout(function () { if (!e.defaultPrevented) history.go(step); }, 0);
}, true);
)js";

constexpr const char* keys_world = "telva-shell-keys";

}  // namespace

std::optional<BrowserAction> browser_action_for_key(guint keyval, GdkModifierType state) {
  const guint mods = state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
  const bool ctrl = mods == GDK_CONTROL_MASK;
  const bool ctrl_shift = mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  switch (keyval) {
    case GDK_KEY_F5:
      if (mods == 0) return BrowserAction::reload;
      if (mods == GDK_SHIFT_MASK) return BrowserAction::reload_from_network;
      return std::nullopt;
    case GDK_KEY_r:
    case GDK_KEY_R:
      if (ctrl) return BrowserAction::reload;
      if (ctrl_shift) return BrowserAction::reload_from_network;
      return std::nullopt;
    case GDK_KEY_Back:
      return BrowserAction::back;
    case GDK_KEY_Forward:
      return BrowserAction::forward;
    // Plus sits on a shifted key on many layouts, and "=" shares its key.
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return ctrl || ctrl_shift ? std::optional(BrowserAction::zoom_in) : std::nullopt;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      return ctrl || ctrl_shift ? std::optional(BrowserAction::zoom_out) : std::nullopt;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
      return ctrl ? std::optional(BrowserAction::zoom_reset) : std::nullopt;
    case GDK_KEY_p:
    case GDK_KEY_P:
      return ctrl ? std::optional(BrowserAction::print) : std::nullopt;
    default:
      return std::nullopt;
  }
}

double next_zoom_level(double level, bool in) {
  // A level between two steps (set by the page or by the wheel) moves to the
  // next step in the asked direction, never back to the same one.
  constexpr double eps = 1e-3;
  if (in) {
    for (double step : zoom_steps)
      if (step > level + eps) return step;
    return zoom_steps.back();
  }
  for (auto it = zoom_steps.rbegin(); it != zoom_steps.rend(); ++it)
    if (*it < level - eps) return *it;
  return zoom_steps.front();
}

void add_browser_key_script(WebKitUserContentManager* content) {
  WebKitUserScript* script = webkit_user_script_new_for_world(
      history_keys_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, keys_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void attach_browser_keys(WebKitWebView* view) {
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), nullptr);
}

}  // namespace shell
