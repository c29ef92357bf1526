#include "windows_argv.h"

namespace telva_test {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> split_windows_command_line(std::string_view line) {
  std::vector<std::string> argv;
  std::size_t i = 0;

  // The program name: up to the closing quote when quoted, else up to white
  // space; backslashes are ordinary characters here.
  std::string program;
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') program.push_back(line[i++]);
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && !is_blank(line[i])) program.push_back(line[i++]);
  }
  argv.push_back(std::move(program));

  while (i < line.size() && is_blank(line[i])) ++i;
  if (i == line.size()) return argv;

  std::string arg;
  // 0: outside quotes, 1: inside; a run of quotes counts up, and each third
  // quote of a run yields a literal quote (the system parser's quirk).
  int quotes = 0;
  std::size_t backslashes = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (is_blank(c) && quotes == 0) {
      arg.append(backslashes, '\\');
      backslashes = 0;
      argv.push_back(std::move(arg));
      arg.clear();
      while (i < line.size() && is_blank(line[i])) ++i;
      if (i == line.size()) return argv;
      continue;
    }
    if (c == '\\') {
      ++backslashes;
      ++i;
      continue;
    }
    if (c == '"') {
      arg.append(backslashes / 2, '\\');
      if (backslashes % 2 == 0) {
        ++quotes;  // a delimiter, dropped
      } else {
        arg.push_back('"');
      }
      backslashes = 0;
      ++i;
      while (i < line.size() && line[i] == '"') {
        if (++quotes == 3) {
          arg.push_back('"');
          quotes = 0;
        }
        ++i;
      }
      if (quotes == 2) quotes = 0;
      continue;
    }
    arg.append(backslashes, '\\');
    backslashes = 0;
    arg.push_back(c);
    ++i;
  }
  arg.append(backslashes, '\\');
  argv.push_back(std::move(arg));
  return argv;
}

}  // namespace telva_test
