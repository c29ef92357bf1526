#pragma once
// What the Win32 tests share: starting the helper and other programs, and
// waiting for them while this thread keeps handling its window messages.

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wine_test {

// The folder of this test program, with a trailing backslash; the helper
// and the program under test are built there.
std::wstring here();

// A new empty folder under the temporary folder.
std::wstring temp_folder(const std::wstring& name);

struct Started {
  HANDLE process = nullptr;
  DWORD pid = 0;
};

// Starts `command_line` (UTF-8) in `cwd` (or ours), its standard error to
// `stderr_file` when one is given.
std::optional<Started> start(const std::string& command_line, const std::wstring& cwd = {},
                             const std::wstring& stderr_file = {});

// Waits for the process to end, handling this thread's messages meanwhile
// (a later copy's WM_COPYDATA is sent to a window of this thread). Its exit
// code, or nothing when it did not end in time (it is then killed).
std::optional<DWORD> wait(Started p, std::chrono::milliseconds timeout);

// start() then wait().
std::optional<DWORD> run(const std::string& command_line, const std::wstring& cwd = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

std::string read_file(const std::wstring& path);

// What a window looked for must be; an empty field asks nothing. A title
// asks for a visible window too.
struct WindowWanted {
  std::wstring_view cls;
  std::wstring_view title;

  static WindowWanted of_class(std::wstring_view cls) { return {cls, {}}; }
  static WindowWanted shown_titled(std::wstring_view title) { return {{}, title}; }
};

// A top-level window of process `pid` as wanted, or null.
HWND find_window_of(DWORD pid, WindowWanted wanted);
// The same, looked for again until it is there or `timeout` has passed.
HWND wait_for_window_of(DWORD pid, WindowWanted wanted, std::chrono::milliseconds timeout);

}  // namespace wine_test
