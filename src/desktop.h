#pragma once
// What ties the program to the desktop: activation by a later copy, and the
// full-screen shortcut that holds F11 only while the program has the focus.

#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/plugins.h"

namespace telva {

inline const shell::Shortcut fullscreen_shortcut{shell::mod_none, "F11"};

// A later copy was started: bring the window back.
void on_activation(shell::App& app, std::vector<std::string> args, std::string cwd);

// F11 pressed: toggle the window's full screen.
void on_shortcut(shell::App& app, const shell::ShortcutEvent& event);

// Holds F11 while a window of the program has the focus.
void on_focus_event(shell::App& app, const shell::WindowEvent& event);

}  // namespace telva
