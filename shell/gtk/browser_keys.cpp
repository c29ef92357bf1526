#include "shell/gtk/browser_keys.h"

#include "shell/gtk/core.h"
#include "shell/gtk/find_bar.h"

namespace shell {

namespace {

// Mouse buttons 8 and 9, as X11 and Wayland number them.
constexpr guint button_back = 8;
constexpr guint button_forward = 9;

// False when the view has nothing for the action.
bool run(WebKitWebView* view, BrowserAction action) {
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
    case BrowserAction::print: {
      GRef<WebKitPrintOperation> op(webkit_print_operation_new(view));
      GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
      webkit_print_operation_run_dialog(op.get(), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
      break;
    }
    case BrowserAction::find:
      return find_in_page(view, FindStep::open);
    case BrowserAction::find_next:
      return find_in_page(view, FindStep::next);
    case BrowserAction::find_previous:
      return find_in_page(view, FindStep::previous);
  }
  return true;
}

// Connected after the engine's own handler, which takes every key to the page
// and hands it back here only when the page did not handle it.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  auto action = browser_action_for_key(event->keyval, static_cast<GdkModifierType>(event->state));
  return action && run(WEBKIT_WEB_VIEW(widget), *action);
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
    case GDK_KEY_p:
    case GDK_KEY_P:
      return ctrl ? std::optional(BrowserAction::print) : std::nullopt;
    case GDK_KEY_f:
    case GDK_KEY_F:
      return ctrl ? std::optional(BrowserAction::find) : std::nullopt;
    case GDK_KEY_F3:
      if (mods == 0) return BrowserAction::find_next;
      if (mods == GDK_SHIFT_MASK) return BrowserAction::find_previous;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void add_browser_key_script(WebKitUserContentManager* content) {
  g_autoptr(WebKitUserScript) script = webkit_user_script_new_for_world(
      history_keys_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, keys_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

void attach_browser_keys(WebKitWebView* view) {
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
}

}  // namespace shell
