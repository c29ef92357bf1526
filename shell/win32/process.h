#pragma once
// Starting a program without a console window and without waiting for it.

#include <string>

namespace shell {

// Starts a program with `command_line` (UTF-8, as windows_command_line()
// builds it), with CREATE_NO_WINDOW; the child inherits the working folder,
// the environment and nothing else. Its handles are closed at once. The
// program is `program` when given, else the one the line names, found by the
// system's search. Returns the system's error code, 0 on success.
unsigned long start_without_window(const std::string& command_line,
                                   const std::wstring& program = {});

// "<system folder>\<name>", or nothing when the folder cannot be read.
std::wstring system_program(const std::wstring& name);

}  // namespace shell
