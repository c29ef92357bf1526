#include "shell/open_uri.h"

#include "shell/win32/process.h"
#include "shell/win32/windows_command_line.h"

namespace shell {

void open_with_system_handler(const std::string& url) {
  // rundll32 hands the URL to the program Windows associates with its
  // scheme; the URL is one argument, whatever it holds. The system's own
  // copy runs: the program search would look in the working folder first.
  const std::wstring program = system_program(L"rundll32.exe");
  if (program.empty()) return;
  if (auto line = rundll32_command_line(url)) (void)start_without_window(*line, program);
}

}  // namespace shell
