#pragma once
// Starting a program without a console window and without waiting for it.

#include <string>

namespace shell {

// Starts the program that `command_line` (UTF-8, as windows_command_line()
// builds it) names, with CREATE_NO_WINDOW; the child inherits the working
// folder, the environment and nothing else. Its handles are closed at once.
// Returns the system's error code, 0 on success.
unsigned long start_without_window(const std::string& command_line);

}  // namespace shell
