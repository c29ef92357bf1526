#pragma once
// Backend-private state of the GTK 3 + WebKitGTK shell.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <utility>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/core.h"
#include "shell/gtk/frames.h"
#include "shell/gtk/holders.h"
#include "shell/gtk/main_queue.h"

namespace shell {

struct WindowImpl;
class PermissionKeeper;

// Where the load of an error page the shell shows stands.
enum class ErrorPageLoad { none, asked, loading };

struct AppCore : Core {
  using WindowType = WindowImpl;
  explicit AppCore(std::vector<std::string> args = {})
      : Core(std::make_shared<GlibMainQueue>()), args(std::move(args)) {}

  std::vector<std::string> args;      // the process's command line
  GtkApplication* gtk_app = nullptr;  // gtk_app_owner's, while built
  GRef<GtkApplication> gtk_app_owner;
  // The start-up notification or activation token this copy was started
  // with; read before GTK takes it from the environment.
  std::string startup_id;
  // Sees every key event of the shell's windows before their web views do;
  // true keeps the event from them.
  std::function<bool(const GdkEventKey&)> key_filter;
  GRef<WebKitWebContext> web_context;
  // The network monitor and logind's sleep signal (connectivity.h).
  guint connectivity_idle = 0;
  GRef<GNetworkMonitor> network_monitor;
  gulong network_handler = 0;
  GRef<GCancellable> bus_cancel;
  GRef<GDBusConnection> system_bus;
  guint sleep_subscription = 0;
  // The answers to pages' permission questions; made with the web context.
  std::shared_ptr<PermissionKeeper> permissions;

  Result<> start_loop() override;
  void run_loop() override;
  void quit_loop() override;
  void stop_loop() override;
  Result<> create_window_impl(WindowDesc desc) override;
};

struct WindowImpl : WindowBase {
  using WindowBase::WindowBase;

  GtkWindow* gtk_window = nullptr;                      // owned by GTK
  WebKitWebView* view = nullptr;                        // child of window
  WebKitUserContentManager* content_manager = nullptr;  // owned by view
  ErrorPageLoad error_page = ErrorPageLoad::none;
  std::string tls_failed_uri;  // between the two signals of one failed load
  FrameGuard frame_guard;
  // The main frame's navigations away from its hosts are stopped in the page
  // (frames.h).
  bool navigation_guarded = false;
  guint hang_reports = 0;  // repeats the engine's notice while the page hangs

  ~WindowImpl() override;

  std::shared_ptr<AppCore> app_core() const {
    return std::static_pointer_cast<AppCore>(core.lock());
  }

 protected:
  Result<> show_impl() override;
  Result<bool> is_visible_impl() override;
  Result<> unminimise_impl() override;
  Result<> set_focus_impl() override;
  Result<bool> is_fullscreen_impl() override;
  Result<> set_fullscreen_impl(bool on) override;
  Result<> close_impl() override;
  void load_impl(const std::string& href) override;
  void prepare_load_impl(const std::string& href) override;
};

// The engine's part of a window (webview.cpp), in the order the frame
// (window.cpp) calls it: the web view, with its settings and the page's
// scripts, neither shown nor listened to yet; its signals, once the frame
// has placed it between its bars; the first page, once the window is
// registered; and letting go of its signals as the window goes.
void create_webview(AppCore& core, WindowImpl& impl);
void attach_webview(WindowImpl& impl);
void load_first_content(WindowImpl& impl);
void close_webview(WindowImpl& impl);
GdkRGBA to_gdk(const Rgba& c);

// Makes a new GTK application for the core, in place of any earlier one.
void new_gtk_app(AppCore& core, GApplicationFlags flags);
// Creates the web context on first use: data folders, local-content scheme,
// sandbox.
WebKitWebContext* web_context(AppCore& core);

}  // namespace shell
