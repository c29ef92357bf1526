// The other process of the Win32 tests, started by them:
//   helper later <identifier>    start as a copy of a single-instance program:
//                                a later copy hands over and ends with 0;
//                                a first copy ends with 3
//   helper hotkey                try to take F11: 0 when it got it, else 1
//   helper log <file> [args...]  write the command line as the system splits
//                                it, and whether a console came with it
// Copied to the name rundll32.exe, it is a planted program: whatever its
// arguments, it leaves the file "planted-ran" beside itself and ends.

#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <memory>
#include <string>

#include "shell/plugins.h"
#include "shell/win32/core.h"

namespace {

std::shared_ptr<shell::AppCore> make_core(const std::string& identifier) {
  auto core = std::make_shared<shell::AppCore>();
  core->context.identifier = identifier;
  return core;
}

int later(const std::string& identifier) {
  auto core = make_core(identifier);
  shell::App app(core);
  auto plugin =
      shell::single_instance_plugin([](shell::App&, std::vector<std::string>, std::string) {});
  if (!plugin->initialize(app)) return 2;
  plugin->cleanup(app);
  return 3;  // a later copy never gets here
}

int hotkey() {
  auto core = make_core("com.telva.wine-test");
  shell::App app(core);
  auto plugin = shell::global_shortcut_plugin([](shell::App&, const shell::ShortcutEvent&) {}, {});
  if (!plugin->initialize(app)) return 2;
  const bool got = plugin->register_shortcut({shell::mod_none, "F11"}).ok();
  plugin->cleanup(app);
  return got ? 0 : 1;
}

// NUL-separated UTF-8: first "console=0|1", then every argument. Written
// beside and renamed into place, so the reader never sees half a file.
int log(const std::wstring& file) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return 2;
  std::string out = GetConsoleWindow() ? "console=1" : "console=0";
  out.push_back('\0');
  for (int i = 0; i < count; ++i) {
    out += shell::narrow(argv[i]);
    out.push_back('\0');
  }
  LocalFree(argv);
  const std::wstring partial = file + L".part";
  {
    std::ofstream f(partial.c_str(), std::ios::binary);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!f) return 2;
  }
  return MoveFileExW(partial.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 2;
}

// The file this program was started from.
std::wstring own_path() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

bool ends_with_ignoring_case(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() &&
         CompareStringOrdinal(text.c_str() + text.size() - tail.size(),
                              static_cast<int>(tail.size()), tail.c_str(),
                              static_cast<int>(tail.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring self = own_path();
  if (ends_with_ignoring_case(self, L"\\rundll32.exe")) {
    return log(self.substr(0, self.find_last_of(L'\\') + 1) + L"planted-ran") == 0 ? 0 : 2;
  }
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"later" && argc > 2) return later(shell::narrow(argv[2]));
  if (mode == L"hotkey") return hotkey();
  if (mode == L"log" && argc > 2) return log(argv[2]);
  return 64;
}
