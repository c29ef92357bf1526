#pragma once
// Backend-private state of the Win32 + WebView2 shell.

#include <windows.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/core.h"
#include "shell/win32/holders.h"
#include "shell/win32/main_queue.h"
#include "shell/win32/message_window.h"
#include "shell/win32/utf16.h"

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;

namespace shell {

struct WindowImpl;

struct AppCore : Core {
  using WindowType = WindowImpl;
  AppCore() : Core(std::make_shared<DispatcherQueue>()) {}

  Result<> start_loop() override;
  void run_loop() override;
  void quit_loop() override;
  void stop_loop() override;
  Result<> create_window_impl(WindowDesc desc) override;
  DispatcherQueue& dispatcher_queue() { return static_cast<DispatcherQueue&>(*queue); }

  // The system's network changes (connectivity.cpp): its registrations,
  // and what their callbacks share with the main thread.
  std::vector<HANDLE> network_notifications;
  std::shared_ptr<struct NetworkWatch> network_watch;
};

// The window's own error page (webview.cpp), shown in place of `url`.
struct ErrorPage {
  std::string url;
  std::string html;
};

struct WindowImpl : WindowBase {
  using WindowBase::WindowBase;

  OwnedWindow hwnd;
  OwnedBrush background;
  OwnedIcon icon;
  std::optional<Size> min_inner_size;
  // Page scripts whose registration has not completed: the first page waits.
  int scripts_pending = 0;
  // The main frame's navigations under way, by id, for naming a failed one.
  std::map<uint64_t, std::string> navigations;
  // The last page loaded, to return to when the engine is started again.
  std::string loaded_page;
  // What a web view started again loads first in place of the first content.
  std::optional<std::string> first_page;
  // When the engine was started again after its browser process ended.
  std::deque<std::chrono::steady_clock::time_point> engine_restarts;
  // The engine's start was refused once and tried again.
  bool engine_retried = false;
  // Minimised: the web view is hidden until the window is restored.
  bool minimised = false;
  // The error page shown, or on its way: a reload (F5) loads its address.
  std::optional<ErrorPage> error_page;
  // The error page's own navigation: asked for, then its id. Neither is a
  // page of the program's.
  bool error_page_asked = false;
  std::optional<uint64_t> error_page_navigation;
  // What a web view started again shows first in place of any page.
  std::optional<ErrorPage> first_error_page;
  // Loads asked of the engine: a hook that sent the window elsewhere shows.
  int loads_asked = 0;
  // Being destroyed: the engine's late completions are ignored.
  bool closing = false;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  // Full screen: what to give back when it ends.
  bool fullscreen = false;
  LONG_PTR saved_style = 0;
  LONG_PTR saved_ex_style = 0;
  WINDOWPLACEMENT saved_placement{};

  // Whether the page's element, not the user, put the window in full screen.
  bool fullscreen_for_page = false;

  ~WindowImpl() override;
  bool exists() const override { return hwnd != nullptr; }
  // The page's element entered or left full screen.
  void page_fullscreen(bool on);

 protected:
  // The frame (window.cpp).
  Result<> show_impl() override;
  Result<bool> is_visible_impl() override;
  Result<> unminimise_impl() override;
  Result<> set_focus_impl() override;
  Result<> close_impl() override;
  // A borderless window over the monitor.
  Result<bool> is_fullscreen_impl() override;
  Result<> set_fullscreen_impl(bool on) override;
  Result<> apply_fullscreen(bool on);
  // The engine (webview.cpp).
  void load_impl(const std::string& href) override;
};

// The Win32 window alone, hidden, registered under its label; takes the web
// view's part of `desc`. create_window_impl() then starts the engine in it.
Result<WindowImpl*> create_frame(const std::shared_ptr<AppCore>& core, WindowDesc& desc);

// The WebView2 part of a window (webview.cpp): loads the engine and, once it
// is ready, loads the first page. An error when the engine cannot be found.
Result<> start_webview(const std::shared_ptr<AppCore>& core, WindowImpl& impl);
void resize_webview(WindowImpl& impl);
// The window's timer that starts the engine again after a refused start.
constexpr UINT_PTR engine_retry_timer = 1;
void retry_webview(WindowImpl& impl);
// The window has been shown: a web view made while it was hidden paints only
// once told so.
void webview_shown(WindowImpl& impl);
// The window was minimised, or is no longer: the page is told it is hidden,
// or visible again.
void webview_minimised(WindowImpl& impl, bool minimised);
// The engine places its pop-ups (selects, menus) by the window's position.
void webview_window_moved(WindowImpl& impl);
void close_webview(WindowImpl& impl);
// The window has the keyboard focus: the page takes it.
void focus_webview(WindowImpl& impl);

// The task dialog shown when no WebView2 runtime can be found. It has no
// owner: the window it would belong to is still hidden, and an owned dialog
// would get no taskbar button.
void show_missing_runtime_dialog();

}  // namespace shell
