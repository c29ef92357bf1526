#pragma once
// The inverse of the command-line builder, for tests only: splits a command
// line as CommandLineToArgvW does (also the classic C runtime rules).

#include <string>
#include <string_view>
#include <vector>

namespace telva_test {

std::vector<std::string> split_windows_command_line(std::string_view line);

}  // namespace telva_test
