// Stand-ins for the system's curl.exe and Microsoft's WebView2 bootstrapper,
// which cannot run here: each records how setup started it and does what the
// test asks. Built once as curl.exe (STANDIN_CURL) and once as the
// bootstrapper; <ROLE> below is CURL or BOOTSTRAPPER.
//   TELVA_STANDIN_<ROLE>_LOG    the file each start appends to: its own path,
//                               then one argument a line, then an empty line
//   TELVA_STANDIN_<ROLE>_EXIT   the exit code (default 0)
// curl.exe only, with exit code 0:
//   TELVA_STANDIN_BOOTSTRAPPER  the bootstrapper stand-in, copied to --output

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

#ifdef STANDIN_CURL
#define ROLE L"CURL"
#else
#define ROLE L"BOOTSTRAPPER"
#endif

std::optional<std::wstring> env(const wchar_t* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), n));
  return value;
}

std::string utf8(const std::wstring& s) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

}  // namespace

int wmain() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return 90;
  std::vector<std::wstring> args(argv, argv + count);
  LocalFree(argv);

  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string record = utf8(std::wstring(self, n)) + "\n";
  for (size_t i = 1; i < args.size(); ++i) record += utf8(args[i]) + "\n";
  record += "\n";
  if (auto log = env(L"TELVA_STANDIN_" ROLE L"_LOG")) {
    FILE* f = _wfopen(log->c_str(), L"ab");
    if (!f) return 91;
    fwrite(record.data(), 1, record.size(), f);
    fclose(f);
  }

  const auto exit_code = env(L"TELVA_STANDIN_" ROLE L"_EXIT");
  const int code = exit_code ? _wtoi(exit_code->c_str()) : 0;
#ifdef STANDIN_CURL
  if (code == 0) {
    const auto bootstrapper = env(L"TELVA_STANDIN_BOOTSTRAPPER");
    for (size_t i = 1; i + 1 < args.size(); ++i)
      if (args[i] == L"--output" && bootstrapper &&
          !CopyFileW(bootstrapper->c_str(), args[i + 1].c_str(), FALSE))
        return 92;
  }
#endif
  return code;
}
