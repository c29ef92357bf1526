#pragma once
// The backend's own window classes, each registered once, and the windows
// that exist for their messages alone (the dispatcher, the plugins'), each
// carrying a pointer for its procedure.

#include <windows.h>

#include <string_view>

#include "shell/result.h"
#include "shell/win32/holders.h"

namespace shell {

HINSTANCE module_instance();

struct WindowClass {
  const wchar_t* name;
  WNDPROC proc;
  HCURSOR cursor = nullptr;
};

// Registers the class the first time its name is asked for; false when the
// system refuses it.
bool register_window_class(const WindowClass& window_class);

struct MessageWindowOptions {
  const wchar_t* title = L"";
  DWORD ex_style = 0;
  // HWND_MESSAGE: a message-only window, which no search of the top-level
  // windows finds. Null makes a top-level one, which a search by class and
  // name finds.
  HWND parent = HWND_MESSAGE;
};

// A window of `window_class`, registered first, with no size and never
// shown, whose procedure reads `data` with window_data() from its first
// message on. `what` names it in the errors.
Result<OwnedWindow> create_message_window(const WindowClass& window_class, void* data,
                                          std::string_view what,
                                          const MessageWindowOptions& options = {});

// The first thing a window procedure of the backend calls: the pointer the
// window was created with (kept on WM_NCCREATE), or null before that or once
// it has been cleared.
void* window_data(HWND hwnd, UINT msg, LPARAM lparam);
template <class T>
T* window_data(HWND hwnd, UINT msg, LPARAM lparam) {
  return static_cast<T*>(window_data(hwnd, msg, lparam));
}
// From here on the window's procedure reads null: what the pointer named is
// going, and the window's last messages must not reach it.
void clear_window_data(HWND hwnd);

}  // namespace shell
