/*
 * Registers each window class once per process and creates windows that carry a pointer for their
 * procedure. CreateWindowExW hands `data` over with WM_NCCREATE, window_data() stores it in the
 * window's user data and reads it back on later messages, and clear_window_data() sets it to null.
 */
#include "shell/win32/message_window.h"

#include <mutex>
#include <set>
#include <string>

namespace shell {

HINSTANCE module_instance() {
  return GetModuleHandleW(nullptr);
}

bool register_window_class(const WindowClass& window_class) {
  static std::mutex mutex;
  static std::set<std::wstring, std::less<>> registered;
  // Held over both the lookup and the registration, so two threads asking for the same name
  // register it one after the other.
  const std::lock_guard lock(mutex);
  if (registered.contains(std::wstring_view(window_class.name))) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = window_class.proc;
  wc.hInstance = module_instance();
  wc.hCursor = window_class.cursor;
  wc.lpszClassName = window_class.name;
  // A class of the same name registered another way is used as it is.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  // Reached only once the class exists: a refused registration is not remembered, and the next
  // call tries again.
  registered.emplace(window_class.name);
  return true;
}

Result<OwnedWindow> create_message_window(const WindowClass& window_class, void* data,
                                          std::string_view what,
                                          const MessageWindowOptions& options) {
  if (!register_window_class(window_class))
    return Error{"cannot register the " + std::string(what) + " window class", ErrorKind::platform};
  OwnedWindow window(CreateWindowExW(options.ex_style, window_class.name, options.title, 0, 0, 0, 0,
                                     0, options.parent, nullptr, module_instance(), data));
  if (!window)
    return Error{"cannot create the " + std::string(what) + " window (" +
                     std::to_string(GetLastError()) + ")",
                 ErrorKind::platform};
  return window;
}

void* window_data(HWND hwnd, UINT msg, LPARAM lparam) {
  // Stored before the read below, so the call for WM_NCCREATE itself already returns the pointer.
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<void*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void clear_window_data(HWND hwnd) {
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
}

}  // namespace shell
