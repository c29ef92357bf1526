/*
 * Handlers that main registers with the shell; they keep no state and look the main window up by
 * label on each call, so a window that is gone is simply skipped.
 */
#include "src/desktop.h"

#include "src/main_window.h"

namespace telva {

void on_activation(shell::App& app, std::vector<std::string>, std::string) {
  auto window = app.window(main_window_label);
  if (!window) return;
  (void)window->unminimise();
  (void)window->show();
  (void)window->set_focus();
}

void on_shortcut(shell::App& app, const shell::ShortcutEvent& event) {
  if (event.state != shell::ShortcutState::pressed) return;
  if (event.shortcut.key != fullscreen_shortcut.key) return;
  auto window = app.window(main_window_label);
  if (!window) return;
  // A failed query counts as not full screen, so the key then asks for full screen.
  auto full = window->is_fullscreen();
  (void)window->set_fullscreen(!(full && *full));
}

void on_focus_event(shell::App& app, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::focus_changed) return;
  shell::GlobalShortcuts* shortcuts = shell::global_shortcuts(app);
  if (!shortcuts) return;
  if (event.focused)
    (void)shortcuts->register_shortcut(fullscreen_shortcut);
  else
    (void)shortcuts->unregister_shortcut(fullscreen_shortcut);
}

}  // namespace telva
