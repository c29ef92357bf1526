#pragma once
// Windows process creation takes one command line, which the new program
// splits back into arguments. These build that line so that the split gives
// back exactly the arguments given. Text is UTF-8; the Windows backend
// converts the result to UTF-16. Portable, so it is tested everywhere.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

// One argument (not the program name) as the C runtime and
// CommandLineToArgvW parse it: unchanged when it has no space, tab, line
// break or double quote and is not empty; otherwise wrapped in quotes, with
// backslashes doubled where they precede a quote.
std::string quote_windows_argument(std::string_view arg);

// The program name, then each argument quoted, separated by single spaces.
// Nothing when the line cannot carry them: a program name with a double
// quote (it is never unescaped) or any text with a NUL character.
std::optional<std::string> windows_command_line(std::string_view program,
                                                std::span<const std::string_view> args);

// rundll32 url.dll,FileProtocolHandler <url>, the URL as one argument.
std::optional<std::string> rundll32_command_line(std::string_view url);

}  // namespace shell
