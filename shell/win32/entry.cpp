// The Windows entry: a GUI program with a Unicode command line reaches the
// program's portable main() with its arguments in UTF-8.

#include <windows.h>

#include <string>
#include <vector>

#include "shell/win32/core.h"

int main(int argc, char** argv);

int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(shell::narrow(wargv[i]));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return main(argc, argv.data());
}
