#include "shell/win32/process.h"

#include <windows.h>

#include "shell/win32/core.h"

namespace shell {

unsigned long start_without_window(const std::string& command_line) {
  // CreateProcessW may write into the line it is given.
  std::wstring line = widen(command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, /*inherit handles=*/FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process))
    return GetLastError();
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

}  // namespace shell
