// libFuzzer target: arguments quoted into one Windows command line come back
// exactly as the system splits it. The input is the arguments separated by
// 0x01 bytes; the first is the program name.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/win32/windows_command_line.h"
#include "windows_argv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i)
    if (i == input.size() || input[i] == '\x01') {
      parts.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  const std::string_view program = parts.front();
  const std::vector<std::string_view> args(parts.begin() + 1, parts.end());
  const std::optional<std::string> line = shell::windows_command_line(program, args);
  const bool carriable =
      program.find('"') == std::string_view::npos && input.find('\0') == std::string_view::npos;
  if (line.has_value() != carriable) {
    std::fprintf(stderr, "a line was %s for input that %s carry\n", line ? "made" : "refused",
                 carriable ? "can" : "cannot");
    std::abort();
  }
  if (!line) return 0;
  // A program name that the split cannot give back unchanged (empty, or with
  // white space it ends at) is the caller's; compare the arguments.
  const std::vector<std::string> split = telva_test::split_windows_command_line(*line);
  if (split.size() != args.size() + 1) {
    std::fprintf(stderr, "%zu arguments came back as %zu\nline: [%s]\n", args.size(),
                 split.size() - 1, line->c_str());
    std::abort();
  }
  for (std::size_t i = 0; i < args.size(); ++i)
    if (split[i + 1] != args[i]) {
      std::fprintf(stderr, "argument %zu changed\nline: [%s]\n", i, line->c_str());
      std::abort();
    }
  return 0;
}
