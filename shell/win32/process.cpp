#include "shell/win32/process.h"

#include <windows.h>

#include "shell/win32/core.h"

namespace shell {

unsigned long start_without_window(const std::string& command_line, const std::wstring& program) {
  // CreateProcessW may write into the line it is given.
  std::wstring line = widen(command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr,
                      /*inherit handles=*/FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process))
    return GetLastError();
  // Nothing waits for the child: its handles go at once.
  OwnedHandle thread(process.hThread), child(process.hProcess);
  return 0;
}

std::wstring system_program(const std::wstring& name) {
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::wstring(folder, n) + L"\\" + name;
}

}  // namespace shell
