#include "shell/win32/windows_command_line.h"

#include <array>

namespace shell {

std::string quote_windows_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(arg);

  std::string out;
  out.reserve(arg.size() + 2);
  out.push_back('"');
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // 2n+1 backslashes before a quote give n backslashes and the quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Doubled, so they do not escape the closing quote.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::optional<std::string> windows_command_line(std::string_view program,
                                                std::span<const std::string_view> args) {
  // The program name is split by simpler rules: up to the next quote when it
  // starts with one, else up to white space; backslashes are plain there.
  if (program.find_first_of(std::string_view("\"\0", 2)) != std::string_view::npos)
    return std::nullopt;
  std::string line;
  if (program.empty() || program.find_first_of(" \t") != std::string_view::npos) {
    line = "\"" + std::string(program) + "\"";
  } else {
    line = std::string(program);
  }
  for (std::string_view arg : args) {
    // The line ends at the first NUL character.
    if (arg.find('\0') != std::string_view::npos) return std::nullopt;
    line.push_back(' ');
    line += quote_windows_argument(arg);
  }
  return line;
}

std::optional<std::string> rundll32_command_line(std::string_view url) {
  const std::array<std::string_view, 2> args{"url.dll,FileProtocolHandler", url};
  return windows_command_line("rundll32", args);
}

}  // namespace shell
