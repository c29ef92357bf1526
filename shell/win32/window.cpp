// Windows with one web view: the Win32 frame, its size rules, full screen
// and the window operations.

#include <windows.h>

// The engine's objects a window holds are released with it.
#include <WebView2.h>

#include <string>

#include "shell/win32/connectivity.h"
#include "shell/win32/core.h"
#include "shell/win32/message_window.h"

namespace shell {

namespace {

constexpr wchar_t window_class[] = L"telva-shell-window";
constexpr DWORD frame_style = WS_OVERLAPPEDWINDOW;
constexpr DWORD frame_ex_style = 0;

int scale(int logical, UINT dpi) {
  return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// The outer size of a window whose client area is `inner` logical pixels.
SIZE outer_size(HWND hwnd, Size inner, UINT dpi) {
  RECT r{0, 0, scale(inner.width, dpi), scale(inner.height, dpi)};
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  AdjustWindowRectExForDpi(&r, style, FALSE, ex_style, dpi);
  return {r.right - r.left, r.bottom - r.top};
}

// An icon from 32-bit RGBA rows, top to bottom.
HICON icon_from_rgba(const Icon& icon) {
  if (!icon.width || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return nullptr;
  BITMAPV5HEADER h{};
  h.bV5Size = sizeof(h);
  h.bV5Width = static_cast<LONG>(icon.width);
  h.bV5Height = -static_cast<LONG>(icon.height);  // top-down
  h.bV5Planes = 1;
  h.bV5BitCount = 32;
  h.bV5Compression = BI_BITFIELDS;
  h.bV5RedMask = 0x00FF0000;
  h.bV5GreenMask = 0x0000FF00;
  h.bV5BlueMask = 0x000000FF;
  h.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC dc = GetDC(nullptr);
  HBITMAP colour =
      CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (!colour) return nullptr;
  auto* out = static_cast<uint8_t*>(bits);
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    out[i] = icon.rgba[i + 2];
    out[i + 1] = icon.rgba[i + 1];
    out[i + 2] = icon.rgba[i];
    out[i + 3] = icon.rgba[i + 3];
  }
  HBITMAP mask =
      CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON result = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(colour);
  return result;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* impl = window_data<WindowImpl>(hwnd, msg, lparam);
  if (!impl || msg == WM_NCCREATE) return DefWindowProcW(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, impl->background);
      return 1;
    }
    case WM_GETMINMAXINFO: {
      if (impl->min_inner_size && !impl->fullscreen) {
        const SIZE min = outer_size(hwnd, *impl->min_inner_size, GetDpiForWindow(hwnd));
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = {min.cx, min.cy};
      }
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* r = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // Minimised, the view keeps its bounds and is hidden; restored, it
      // shows again, and takes the new size.
      webview_minimised(*impl, wparam == SIZE_MINIMIZED);
      if (wparam != SIZE_MINIMIZED) resize_webview(*impl);
      return 0;
    case WM_MOVE:
      webview_window_moved(*impl);
      break;
    case WM_TIMER:
      if (wparam != engine_retry_timer) break;
      KillTimer(hwnd, engine_retry_timer);
      retry_webview(*impl);
      return 0;
    case WM_POWERBROADCAST:
      // Sent to every top-level window; a wake cuts the waits' pauses short.
      if (auto core = std::static_pointer_cast<AppCore>(impl->core.lock()))
        power_broadcast(*core, wparam);
      return TRUE;
    case WM_ACTIVATE:
      impl->notify(WindowEventKind::focus_changed, LOWORD(wparam) != WA_INACTIVE);
      break;
    case WM_SETFOCUS:
      // The frame itself takes no keys: they go to the page, after an
      // activation as after alt-tab.
      focus_webview(*impl);
      return 0;
    case WM_CLOSE:
      impl->notify(WindowEventKind::close_requested);
      // The last window: the program ends with it. Its destruction may take
      // a while (the system moves the focus away, the engine closes), and
      // a copy started meanwhile must not wait for it.
      if (auto core = impl->core.lock(); core && core->windows.size() == 1) core->ending();
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      // The engine's controller goes before its parent window: one that
      // sees its parent destroyed calls its creation's completion again,
      // with a failure (WebView2Feedback issue 3837).
      impl->closing = true;
      close_webview(*impl);
      break;
    case WM_NCDESTROY: {
      clear_window_data(hwnd);
      impl->hwnd.release();
      auto core = impl->core.lock();
      if (!core) break;
      core->window_gone(impl->label);  // deletes impl
      if (core->windows.empty()) core->quit_loop();
      break;
    }
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

WindowImpl::~WindowImpl() {
  close_webview(*this);
  // The window goes before its brush and icon, and sees nothing of this
  // object on its way.
  if (hwnd) clear_window_data(hwnd);
  hwnd.reset();
}

Result<WindowImpl*> create_frame(const std::shared_ptr<AppCore>& core, WindowDesc& desc) {
  if (!register_window_class({window_class, window_proc, LoadCursorW(nullptr, IDC_ARROW)}))
    return Error{"cannot register the window class", ErrorKind::platform};

  auto impl = std::make_unique<WindowImpl>(core, desc);
  impl->min_inner_size = desc.min_inner_size;
  const Rgba bg = desc.background.value_or(Rgba{255, 255, 255, 255});
  impl->background.reset(CreateSolidBrush(RGB(bg.r, bg.g, bg.b)));

  HWND hwnd = CreateWindowExW(frame_ex_style, window_class, widen(desc.title).c_str(), frame_style,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                              nullptr, module_instance(), impl.get());
  if (!hwnd)
    return Error{"cannot create the window (" + std::to_string(GetLastError()) + ")",
                 ErrorKind::platform};
  impl->hwnd.reset(hwnd);
  // The inner size is known only now that the window's monitor, and so its
  // scale, is.
  const SIZE outer = outer_size(hwnd, desc.inner_size, GetDpiForWindow(hwnd));
  SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  impl->icon.reset(icon_from_rgba(core->context.default_icon));
  if (impl->icon) {
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(impl->icon.get()));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(impl->icon.get()));
  }
  WindowImpl* raw = impl.get();
  core->windows.emplace(raw->label, std::move(impl));
  return raw;
}

Result<> AppCore::create_window_impl(WindowDesc desc) {
  const auto core = std::static_pointer_cast<AppCore>(shared_from_this());
  auto frame = create_frame(core, desc);
  if (!frame) return frame.error();
  const std::string label = (*frame)->label;
  // The missing-runtime dialog runs a message loop: a close meanwhile
  // destroys the window, and frees it. It is looked up again afterwards.
  Result<> started = start_webview(core, **frame);
  WindowImpl* impl = shell::find_window(*core, label);
  if (!started) {
    if (impl) core->windows.erase(label);
    return started;
  }
  if (!impl) return Error{"the window was closed while it was created", ErrorKind::no_window};
  if (desc.visible) ShowWindow(impl->hwnd, SW_SHOW);
  return ok();
}

// The platform's part of the Window operations (shell/core.h).

Result<> WindowImpl::show_impl() {
  ShowWindow(hwnd, SW_SHOW);
  webview_shown(*this);
  return ok();
}

Result<bool> WindowImpl::is_visible_impl() {
  return IsWindowVisible(hwnd) != FALSE;
}

Result<> WindowImpl::unminimise_impl() {
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  return ok();
}

Result<> WindowImpl::set_focus_impl() {
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
  return ok();
}

Result<bool> WindowImpl::is_fullscreen_impl() {
  return fullscreen;
}

// The user's full screen (F11): the page's gives way to it, and its end
// later changes nothing.
Result<> WindowImpl::set_fullscreen_impl(bool on) {
  fullscreen_for_page = false;
  return apply_fullscreen(on);
}

// An element of the page entered full screen or left it: the window follows,
// unless it was in full screen already, which is then the user's.
void WindowImpl::page_fullscreen(bool on) {
  if (on && !fullscreen) {
    fullscreen_for_page = static_cast<bool>(apply_fullscreen(true));
  } else if (!on && fullscreen_for_page) {
    fullscreen_for_page = false;
    (void)apply_fullscreen(false);
  }
}

// Full screen is a borderless window over the whole monitor; leaving it puts
// back the styles and the placement (normal, maximised, and the restored
// rectangle) exactly as they were.
Result<> WindowImpl::apply_fullscreen(bool on) {
  if (on == fullscreen) return ok();
  if (on) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    saved_placement.length = sizeof(WINDOWPLACEMENT);
    if (!GetWindowPlacement(hwnd, &saved_placement) ||
        !GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor))
      return Error{"cannot read the window's placement", ErrorKind::platform};
    saved_style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    saved_ex_style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    fullscreen = true;
    // A maximised window stops being one: it is a borderless window now.
    SetWindowLongPtrW(hwnd, GWL_STYLE,
                      saved_style & ~(WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
                                      WS_SYSMENU | WS_MAXIMIZE));
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE,
                      saved_ex_style & ~(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE |
                                         WS_EX_STATICEDGE));
    const RECT& r = monitor.rcMonitor;
    SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  } else {
    fullscreen = false;
    // First the normal rectangle back, then the maximised state on top of it:
    // with the style bit already set the system would see nothing to do.
    SetWindowLongPtrW(hwnd, GWL_STYLE, saved_style & ~(WS_MAXIMIZE | WS_MINIMIZE));
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, saved_ex_style);
    WINDOWPLACEMENT normal = saved_placement;
    const bool maximised = normal.showCmd == SW_SHOWMAXIMIZED;
    normal.showCmd = SW_SHOWNORMAL;
    SetWindowPlacement(hwnd, &normal);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    if (maximised) ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  }
  return ok();
}

Result<> WindowImpl::close_impl() {
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  return ok();
}

}  // namespace shell
