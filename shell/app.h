#pragma once
// The desktop web-view shell: an application with plugins and a one-shot
// setup hook, windows with one web view each, and the hooks a program
// attaches to them. Portable: the core (shell/core.h) defines what is the
// same everywhere, a backend (shell/gtk/, shell/win32/) its platform's part.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/context.h"
#include "shell/result.h"
#include "shell/url.h"

namespace shell {

class App;
class Window;
class WebView;
class MainQueue;
struct Core;

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Size {
  int width = 0;
  int height = 0;
};

enum class PageLoadKind { started, finished };

struct PageLoadEvent {
  PageLoadKind kind;
  std::string url;
};

// Why a load of the main frame failed. A page the server sent, whatever its
// HTTP status, is not a failure.
enum class LoadFailureKind {
  // The server could not be reached or the connection broke: refused, reset,
  // unreachable, name not found, timed out, a handshake that broke off.
  network,
  // The server's certificate was refused; never bypassed.
  tls,
  // The load was stopped before it ended: by the program or the page
  // (window.stop()), by a navigation that replaced it, or because its
  // response became a download. The page shown is still there.
  aborted,
  // Anything else (unsupported, a policy's refusal).
  other,
};

struct LoadFailure {
  LoadFailureKind kind;
  std::string url;  // the address that failed
  // The server's HTTP status where a response had arrived, else 0. A
  // response means the server is there: whatever failed after it is no
  // lost connection.
  int http_status = 0;
};

// The page's own process (the web engine's renderer) ended or stopped
// answering.
enum class ProcessEndKind {
  // It is gone: crashed, killed, or ended for using too much memory.
  crashed,
  // It still runs but does not answer; an engine may say so again every few
  // seconds while it hangs.
  unresponsive,
  // It answers again after it was reported unresponsive. An engine that
  // says so reports it; one that does not only stops its reports.
  answered,
};

struct ProcessEnd {
  ProcessEndKind kind;
  std::string url;  // the page it showed
};

// What the window does after its page's load failed.
enum class LoadFailureResponse {
  // The hook has dealt with it: nothing is shown.
  handled,
  // An error page the user can read (none for an aborted load, which leaves
  // the page as it was); a reload (F5) tries the address again.
  error_page,
  // The same error page, saying that the window tries again by itself; a
  // reload still tries at once.
  error_page_retrying,
};

// What the window does after its page's process ended or hung.
enum class ProcessEndResponse {
  // Load the page again, in a new process where the old one hangs.
  reload,
  // Leave the page as it is: a hung one may answer yet. For a process that
  // is gone, the same as error_page.
  keep,
  // As for a failed load: the error page, F5 tries again.
  error_page,
  error_page_retrying,
};

// The system says that what could be reached may have changed.
enum class ConnectivityChange {
  // The network's addresses or routes changed: a link came up, Wi-Fi joined
  // another network, a VPN started.
  network_changed,
  // The machine woke from sleep.
  resumed,
};

// The navigation hook's answer: the navigation goes ahead, or it is refused,
// and a refusal may hand addresses to the programs the system has for them
// (a mail link, a link to another site). The shell hands them over once it
// knows the navigation was the main frame's; the hook itself starts nothing.
struct NavigationAnswer {
  bool allow = false;
  std::vector<std::string> hand_overs;  // with a refusal

  static NavigationAnswer allowed() { return {true, {}}; }
  static NavigationAnswer refused() { return {}; }
  static NavigationAnswer handed_over(std::string url) { return {false, {std::move(url)}}; }
  friend bool operator==(const NavigationAnswer&, const NavigationAnswer&) = default;
};

enum class NewWindowResponse { allow, deny };

// Handed to the new-window hook with the address. Empty: nothing the
// program decides depends on the features a page asks for.
struct NewWindowRequest {};

struct WebViewDesc {
  // Behind the page until it paints; white is the engines' default.
  Rgba background{255, 255, 255, 255};
  // Pages may start playback without a click or key press. Off: the
  // engines' default.
  bool autoplay_without_gesture = false;
  // The keyboard's media keys reach the page's media session. Off: the
  // engines' default.
  bool hardware_media_keys = false;
  // Extra engine switches, passed on unchanged; only the Windows engine
  // takes them. Empty: the engine's defaults.
  std::string additional_browser_args;
  // Run at document start in the main frame.
  std::vector<std::string> document_start_scripts;
  // Asked before each navigation of the main frame.
  std::function<NavigationAnswer(const Url&)> on_navigation;
  // The hosts whose pages the main frame may load over http and https: what
  // on_navigation lets through there. Embedded frames load anything in
  // place; a backend whose engine asks about every frame's navigations alike
  // uses this list to stop the main frame's others before they disturb the
  // page, and to stop any other main-frame page it could not stop earlier.
  std::vector<std::string> main_frame_hosts;
  // The origins whose top-level pages may ask the user for a permission
  // (notifications, location, camera...); the answer is kept per origin and
  // kind in the profile. Every other request is refused, as the Linux engine
  // refuses what nobody asks about. The Windows engine asks on its own.
  std::vector<std::string> permission_origins;
  // Asked for each request of the page to open a new window.
  std::function<NewWindowResponse(const Url&, const NewWindowRequest&)> on_new_window;
  std::function<void(WebView&, const PageLoadEvent&)> on_page_load;
  // A load of the main frame failed. Unset: the error page.
  std::function<LoadFailureResponse(WebView&, const LoadFailure&)> on_load_failed;
  // The main frame's page process ended or hangs; a hung one is reported
  // again every few seconds for as long as it does not answer. Unset: the
  // error page.
  std::function<ProcessEndResponse(WebView&, const ProcessEnd&)> on_process_ended;
  // Told on the main thread whenever the system reports a change of the
  // network or a wake from sleep, whatever the page shows.
  std::function<void(WebView&, ConnectivityChange)> on_connectivity;
};

struct WindowDesc {
  std::string label;
  // A path below the local-content origin, e.g. "index.html".
  std::string first_content;
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size;
  bool visible = true;
  std::optional<Rgba> background;
  WebViewDesc webview;
};

enum class WindowEventKind { focus_changed, close_requested, destroyed };

struct WindowEvent {
  std::string label;
  WindowEventKind kind;
  bool focused = false;  // for focus_changed
};

// A handle to a window, found by its label. Cheap to copy; navigate() may be
// called from any thread, everything else on the main thread. It refers to
// the application weakly: operations on a window that is gone, or whose
// application has ended, or off the main thread where they need it, fail
// with an error.
class Window {
 public:
  Window(const std::shared_ptr<Core>& core, std::string label);

  const std::string& label() const { return label_; }
  Result<> show();
  Result<bool> is_visible();
  Result<> unminimise();
  Result<> set_focus();
  Result<bool> is_fullscreen();
  Result<> set_fullscreen(bool on);
  // As if the user closed it.
  Result<> close();
  // Any thread: carried out on the main thread, through the navigation hook.
  Result<> navigate(const Url& url);

 private:
  friend struct Core;
  std::weak_ptr<Core> core_;
  std::shared_ptr<MainQueue> queue_;  // reached from any thread
  std::string label_;
};

// The web view as the page-load hook sees it.
class WebView {
 public:
  virtual ~WebView() = default;
  virtual Window window() = 0;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Reads an entry of its own in the context's plugin settings. One that
  // takes none has any such entry refused before it is initialised.
  virtual bool takes_settings() const { return false; }
  // Called in registration order while the application is built. May end
  // the process (a later copy of a single-instance program).
  virtual Result<> initialize(App& app) = 0;
  // The application is ending (its last window is closing, or its loop has
  // ended), before it waits for anything: let go of what another process
  // would wait on. Once.
  virtual void ending(App&) {}
  virtual void cleanup(App&) {}
};

// A handle to the application; like Window, it refers to it weakly. Main
// thread only, but for run_on_main_thread().
class App {
 public:
  explicit App(const std::shared_ptr<Core>& core);

  // Absent also once the application has ended.
  std::optional<Window> window(std::string_view label);
  Result<Window> create_window(WindowDesc desc);
  // Any thread: runs `fn` on the main thread, soon; while the event loop
  // runs, else never.
  void run_on_main_thread(std::function<void()> fn);
  // Runs `task` on a thread the application owns: when the application ends,
  // its stop token is signalled and the end waits for it to return.
  Result<> start_task(std::function<void(std::stop_token)> task);
  const AppContext& context() const;
  // The registered plugin with this name, or null.
  Plugin* plugin(std::string_view name);
  // The application's state, for the shell's own parts (core_of() in
  // shell/core.h); null off the main thread and once it has ended.
  std::shared_ptr<Core> core() const;

 private:
  std::weak_ptr<Core> core_;
  std::shared_ptr<MainQueue> queue_;  // reached from any thread
};

using SetupHook = std::function<Result<>(App&)>;
using WindowEventListener = std::function<void(App&, const WindowEvent&)>;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventListener listener);
  // Builds the application and runs its event loop until the last window
  // closes. Returns an error only when building fails. `args` is the
  // process's command line, program path first: the single-instance plugin
  // hands it to the running copy. A backend whose platform keeps a more
  // faithful command line of its own (Windows' UTF-16 one) may read that.
  Result<> build_and_run(AppContext context, std::vector<std::string> args = {});

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  std::vector<WindowEventListener> listeners_;
};

}  // namespace shell
