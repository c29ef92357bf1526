// The main window's Win32 frame, built from the program's own window
// parameters, without the web engine: sizes in logical pixels, the minimum
// size, the background, full screen and back, focus events, closing, and
// navigations asked for before the first page.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "shell/win32/core.h"
#include "src/main_window.h"

namespace {

// Handles this thread's messages until `done` holds, for five seconds at
// most; whether it held. A message that asks the event loop to end sets
// `quit`, when given.
template <class Done>
bool pump_until(Done done, bool* quit = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT && quit) *quit = true;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(10);
  }
}

// The DPI of the Wine prefix the test runs in (TELVA_EXPECT_DPI; 96 when
// unset). Asserted, not read back from the window: a window that lost its
// per-monitor awareness would report 96 and its unscaled size would pass.
UINT expected_dpi() {
  wchar_t text[16] = {};
  if (!GetEnvironmentVariableW(L"TELVA_EXPECT_DPI", text, 16)) return USER_DEFAULT_SCREEN_DPI;
  return static_cast<UINT>(_wtoi(text));
}

// This process sees window sizes as the program does: the program makes
// itself per-monitor aware before its first window (app.cpp). Wine 8 turns
// this context down but runs every process per-monitor aware already; the
// DPI assertion below tells either way.
const BOOL dpi_aware = SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

SIZE outer(HWND hwnd, int width, int height) {
  const UINT dpi = GetDpiForWindow(hwnd);
  RECT r{0, 0, MulDiv(width, dpi, 96), MulDiv(height, dpi, 96)};
  AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
  return {r.right - r.left, r.bottom - r.top};
}

struct Frame {
  std::shared_ptr<shell::AppCore> core = std::make_shared<shell::AppCore>();
  std::vector<shell::WindowEvent> events;
  HWND hwnd = nullptr;

  Frame() {
    core->context.identifier = "com.telva.wine-test";
    core->running = true;
    core->listeners.push_back(
        [this](shell::App&, const shell::WindowEvent& e) { events.push_back(e); });
    shell::WindowDesc desc = telva::main_window_desc("h", "h");
    auto frame = shell::create_frame(core, desc);
    if (frame) hwnd = (*frame)->hwnd;
  }
  shell::Window window() { return shell::Window(core, telva::main_window_label); }
};

TEST(MainWindowFrame, HiddenWithTheProgramsSizesAndBackground) {
  Frame f;
  ASSERT_NE(f.hwnd, nullptr);
  HWND hwnd = f.hwnd;
  EXPECT_FALSE(IsWindowVisible(hwnd));
  wchar_t title[16] = {};
  GetWindowTextW(hwnd, title, 16);
  EXPECT_STREQ(title, L"TELVA");

  (void)dpi_aware;
  const UINT dpi = expected_dpi();
  ASSERT_EQ(GetDpiForWindow(hwnd), dpi);
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, MulDiv(1280, dpi, 96));
  EXPECT_EQ(client.bottom, MulDiv(800, dpi, 96));

  MINMAXINFO info{};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  const SIZE min = outer(hwnd, 400, 600);
  EXPECT_EQ(info.ptMinTrackSize.x, min.cx);
  EXPECT_EQ(info.ptMinTrackSize.y, min.cy);

  shell::Window w = f.window();
  EXPECT_FALSE(*w.is_visible());
  ASSERT_TRUE(w.show().ok());
  EXPECT_TRUE(*w.is_visible());
  UpdateWindow(hwnd);
  COLORREF pixel = CLR_INVALID;
  EXPECT_TRUE(pump_until([&] {
    HDC dc = GetDC(hwnd);
    pixel = GetPixel(dc, 5, 5);
    ReleaseDC(hwnd, dc);
    return pixel == RGB(10, 10, 10);
  })) << "pixel "
      << std::hex << pixel;
}

TEST(MainWindowFrame, FullScreenCoversTheMonitorAndRestoresExactly) {
  Frame f;
  ASSERT_NE(f.hwnd, nullptr);
  HWND hwnd = f.hwnd;
  shell::Window w = f.window();
  ASSERT_TRUE(w.show().ok());
  for (const int show : {SW_SHOWNORMAL, SW_SHOWMAXIMIZED}) {
    SCOPED_TRACE(show == SW_SHOWNORMAL ? "from a normal window" : "from a maximised window");
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SetWindowPos(hwnd, nullptr, 37, 41, 900, 700, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, show);
    ASSERT_TRUE(
        pump_until([&] { return (IsZoomed(hwnd) != FALSE) == (show == SW_SHOWMAXIMIZED); }));
    WINDOWPLACEMENT before{};
    before.length = sizeof(before);
    GetWindowPlacement(hwnd, &before);
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    RECT rect_before;
    GetWindowRect(hwnd, &rect_before);

    ASSERT_TRUE(w.set_fullscreen(true).ok());
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT r;
    EXPECT_TRUE(
        pump_until([&] { return GetWindowRect(hwnd, &r) && EqualRect(&r, &monitor.rcMonitor); }));
    EXPECT_TRUE(*w.is_fullscreen());
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
    EXPECT_TRUE(w.set_fullscreen(true).ok());  // asking again changes nothing

    ASSERT_TRUE(w.set_fullscreen(false).ok());
    EXPECT_TRUE(pump_until([&] { return GetWindowRect(hwnd, &r) && EqualRect(&r, &rect_before); }));
    EXPECT_FALSE(*w.is_fullscreen());
    WINDOWPLACEMENT after{};
    after.length = sizeof(after);
    GetWindowPlacement(hwnd, &after);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE), style);
    EXPECT_EQ(after.showCmd, before.showCmd);
    EXPECT_TRUE(EqualRect(&after.rcNormalPosition, &before.rcNormalPosition));
  }
}

TEST(MainWindowFrame, FocusAndCloseReachTheListeners) {
  Frame f;
  ASSERT_NE(f.hwnd, nullptr);
  shell::Window w = f.window();
  ASSERT_TRUE(w.show().ok());
  ASSERT_TRUE(w.set_focus().ok());
  auto focused = [&](bool on) {
    for (const auto& e : f.events)
      if (e.kind == shell::WindowEventKind::focus_changed && e.focused == on && e.label == "main")
        return true;
    return false;
  };
  EXPECT_TRUE(pump_until([&] { return focused(true); }));

  f.events.clear();
  ASSERT_TRUE(w.close().ok());
  // The last window closed: the event loop would end now.
  bool quit = false;
  pump_until([&] { return quit && focused(false); }, &quit);
  EXPECT_TRUE(quit);
  EXPECT_TRUE(focused(false));
  ASSERT_GE(f.events.size(), 2u);
  EXPECT_EQ(f.events.front().kind, shell::WindowEventKind::close_requested);
  EXPECT_EQ(f.events.back().kind, shell::WindowEventKind::destroyed);
  EXPECT_TRUE(f.core->windows.empty());
  EXPECT_FALSE(w.show().ok());  // the window is gone
}

// Asked for while the engine starts, a navigation never takes the splash
// page's place: it waits, the newest of several, until that page has loaded.
TEST(MainWindowFrame, NavigationWaitsForTheSplashPage) {
  Frame f;
  ASSERT_NE(f.hwnd, nullptr);
  shell::WindowImpl* impl = shell::find_window(*f.core, "main");
  ASSERT_NE(impl, nullptr);
  impl->navigate_now("https://h/old");
  impl->navigate_now("https://h/");
  EXPECT_EQ(impl->first_content, "http://app.invalid/index.html");
  EXPECT_TRUE(impl->first_load_waits());
  EXPECT_EQ(impl->loads_asked, 0);
  // The splash page has loaded: the newest goes to the engine (here, with
  // no view yet, to the one it is making), once.
  impl->page_finished(impl->first_content);
  EXPECT_FALSE(impl->first_load_waits());
  EXPECT_EQ(impl->first_page, "https://h/");
  EXPECT_EQ(impl->loads_asked, 1);
}

}  // namespace
