/*
 * Starts child processes for tests, waits for them under a deadline and finds their top-level
 * windows. A started process is passed as a handle and an ID: the handle goes to the wait, which
 * closes it, while the ID selects windows. Launching and waiting are separate steps so that a
 * caller can look for windows in between.
 */
#include "support.h"

#include <fstream>
#include <iterator>
#include <thread>

#include "shell/win32/core.h"

namespace wine_test {

// Keeps the trailing backslash, so a file name can be appended directly.
std::wstring here() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L'\\') + 1);
}

// The process ID separates test processes running at once: name "x" in process 42 gives
// "telva-x-42". Repeating a name within one process yields the same folder, with its contents
// kept.
std::wstring temp_folder(const std::wstring& name) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  std::wstring folder =
      std::wstring(base) + L"telva-" + name + L"-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::optional<Started> start(const std::string& command_line, const std::wstring& cwd,
                             const std::wstring& stderr_file) {
  // CreateProcessW may write into its command line, so it needs this mutable copy.
  std::wstring line = shell::widen(command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  HANDLE err = nullptr;
  if (!stderr_file.empty()) {
    // The child can use the handle only if it is inheritable and CreateProcessW is told to
    // inherit, hence the err != nullptr argument below.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    err = CreateFileW(stderr_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (err == INVALID_HANDLE_VALUE) return std::nullopt;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = err;
  }
  PROCESS_INFORMATION info{};
  const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, err != nullptr, 0, nullptr,
                                 cwd.empty() ? nullptr : cwd.c_str(), &startup, &info);
  // The child holds its own inherited copy, so this one is closed whether or not the launch
  // worked.
  if (err) CloseHandle(err);
  if (!ok) return std::nullopt;
  CloseHandle(info.hThread);
  return Started{info.hProcess, info.dwProcessId};
}

// Consumes the process handle on either outcome, so the caller must not use it afterwards. A
// timeout kills the process and gives nullopt, not 99.
std::optional<DWORD> wait(Started p, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      TerminateProcess(p.process, 99);
      CloseHandle(p.process);
      return std::nullopt;
    }
    // Also wakes for window messages, so this thread's windows keep responding. The remaining time
    // is recomputed each pass, so messages cannot extend the deadline.
    const DWORD r = MsgWaitForMultipleObjects(1, &p.process, FALSE,
                                              static_cast<DWORD>(left.count()), QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(p.process, &code);
  CloseHandle(p.process);
  return code;
}

std::optional<DWORD> run(const std::string& command_line, const std::wstring& cwd,
                         std::chrono::milliseconds timeout) {
  auto p = start(command_line, cwd);
  if (!p) return std::nullopt;
  return wait(*p, timeout);
}

std::string read_file(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

struct Search {
  DWORD pid;
  WindowWanted wanted;
  HWND found = nullptr;
};

// An empty wanted text matches any window.
bool text_is(int (*read)(HWND, LPWSTR, int), HWND hwnd, std::wstring_view want) {
  if (want.empty()) return true;
  wchar_t text[256] = {};
  read(hwnd, text, 256);
  return want == text;
}

BOOL CALLBACK look_at(HWND hwnd, LPARAM data) {
  auto* s = reinterpret_cast<Search*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != s->pid || !text_is(GetClassNameW, hwnd, s->wanted.cls) ||
      !text_is(GetWindowTextW, hwnd, s->wanted.title) ||
      (!s->wanted.title.empty() && !IsWindowVisible(hwnd)))
    return TRUE;
  // Returning FALSE ends the enumeration, so the first match wins.
  s->found = hwnd;
  return FALSE;
}

}  // namespace

HWND find_window_of(DWORD pid, WindowWanted wanted) {
  Search s{pid, wanted};
  EnumWindows(look_at, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND wait_for_window_of(DWORD pid, WindowWanted wanted, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Searching before checking the deadline gives even a zero timeout one attempt.
    if (HWND found = find_window_of(pid, wanted)) return found;
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace wine_test
