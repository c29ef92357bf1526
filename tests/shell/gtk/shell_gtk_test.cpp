// The shell in the real web engine, on a real X server (run under xvfb-run):
// the command bridge, the page-load hook, navigation requests from another
// thread, plugin order and the setup hook, hooks that throw, and the
// application's tasks.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/gtk/core.h"
#include "shell/plugins.h"
#include "shell/tasks.h"
#include "tests/child_process.h"
#include "tests/shell/test_context.h"
#include "shell/local_content.h"
#include "src/app_context.h"
#include "src/main_window.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// An asset table built at run time from plain pages.
class TestAssets {
 public:
  explicit TestAssets(const Files& files) {
    for (auto& [key, body] : files) {
      size_t size = BrotliEncoderMaxCompressedSize(body.size());
      auto& out = stored_.emplace_back(size);
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                            body.size(), reinterpret_cast<const uint8_t*>(body.data()), &size,
                            out.data());
      out.resize(size);
      keys_.push_back(key);
      sizes_.push_back(body.size());
    }
    for (size_t i = 0; i < keys_.size(); ++i)
      assets_.push_back(shell::Asset{keys_[i], stored_[i], sizes_[i]});
  }
  shell::AppContext context() const {
    shell::AppContext c = shell_test::test_context();
    c.assets = shell::AssetTable(assets_);
    return c;
  }

 private:
  std::vector<std::string> keys_;
  std::vector<std::vector<uint8_t>> stored_;
  // Lengths before compression, as the table needs them beside the compressed bytes.
  std::vector<size_t> sizes_;
  std::vector<shell::Asset> assets_;
};

// Undoes encodeURIComponent: "a%0Ab" becomes a, newline, b. A plus sign stays a plus, since that
// function writes a space as %20. A percent sign without two characters after it is copied as it
// is, while "%zz" makes std::stoi throw.
std::string url_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      // Works byte by byte, so a character of several UTF-8 bytes comes together from its parts:
      // %C3%A9 gives the two bytes of é.
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      // Skips the two digits; the loop's own step skips the percent sign.
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Pages report by navigating to telva://app.invalid/report?<text>; the
// navigation hook records the text and cancels the navigation.
constexpr std::string_view report_prefix = "telva://app.invalid/report?";

constexpr const char* bridge_page = R"(<!doctype html><meta charset="utf-8">
<script>
async function calls(tag) {
  const names = ["plugin:global-shortcut|register", "plugin:window|start_dragging",
                 "plugin:window|set_size", "greet", "", "plugin:x|y z\u00e9"];
  const out = [];
  const bridge = window.webkit.messageHandlers.shell;
  for (const cmd of names) {
    try { await bridge.postMessage({cmd}); out.push(tag + " resolved " + cmd); }
    catch (e) { out.push(tag + " " + (e && e.message !== undefined ? e.message : e)); }
  }
  try { await bridge.postMessage(42); out.push(tag + " resolved 42"); }
  catch (e) { out.push(tag + " " + (e && e.message !== undefined ? e.message : e)); }
  return out;
}
</script>
<iframe srcdoc="<script>
  try {
    window.webkit.messageHandlers.shell.postMessage({cmd: 'plugin:window|set_size'})
      .then(function () { parent.postMessage('frame resolved', '*'); },
            function (e) { parent.postMessage('frame ' + e.message, '*'); });
  } catch (e) { parent.postMessage('frame cannot reach the bridge: ' + e, '*'); }
</script>"></iframe>
<script>
addEventListener('message', async (m) => {
  const out = await calls('top');
  out.push(m.data);
  location.href = 'telva://app.invalid/report?' + encodeURIComponent(out.join('\n'));
});
</script>)";

// What the hooks saw, in order. It lives in the test's own scope, so hooks may hold references to
// it for the whole run.
struct Recorded {
  std::vector<std::string> reports;
  std::vector<std::string> events;
  std::vector<std::string> navigations;
  bool navigated_off_main_thread = false;

  // Notes a page-load event with the window's visibility at that moment;
  // true for a finished load.
  bool load(shell::WebView& view, const shell::PageLoadEvent& event) {
    // The answer may be missing as well as false; both are written as "hidden".
    auto visible = view.window().is_visible();
    const bool finished = event.kind == shell::PageLoadKind::finished;
    events.push_back(std::string(finished ? "finished " : "started ") +
                     (visible && *visible ? "visible " : "hidden ") + event.url);
    return finished;
  }
};

// A hidden window on the first content, closed by its page's first report.
shell::Result<> open_reporting_window(shell::App& app, std::vector<std::string>& reports) {
  shell::WindowDesc desc;
  desc.label = "main";
  desc.first_content = "index.html";
  desc.visible = false;
  desc.webview.on_navigation = [&reports, app](const shell::Url& url) mutable {
    if (!url.href().starts_with(report_prefix)) return shell::NavigationAnswer::allowed();
    reports.push_back(url_decode(url.href().substr(report_prefix.size())));
    (void)app.window("main")->close();
    return shell::NavigationAnswer::refused();
  };
  auto w = app.create_window(std::move(desc));
  return w ? shell::ok() : shell::Result<>(w.error());
}

TEST(ShellGtk, CommandBridgeRefusesEveryCallFromEveryFrame) {
  TestAssets assets(Files{{"/index.html", bridge_page}});
  Recorded rec;
  shell::Builder builder;
  builder.setup([&](shell::App& app) { return open_reporting_window(app, rec.reports); });
  ASSERT_TRUE(builder.build_and_run(assets.context()));
  ASSERT_EQ(rec.reports.size(), 1u);
  const std::string expected =
      "top Command plugin:global-shortcut|register not allowed by ACL\n"
      "top Command plugin:window|start_dragging not allowed by ACL\n"
      "top Command plugin:window|set_size not allowed by ACL\n"
      "top Command greet not found\n"
      "top Command  not found\n"
      "top Command plugin:x|y z\u00e9 not allowed by ACL\n"
      "top invalid command message\n"
      "frame Command plugin:window|set_size not allowed by ACL";
  EXPECT_EQ(rec.reports[0], expected);
}

constexpr const char* first_page = R"(<!doctype html><body style="background:#0a0a0a">first)";
constexpr const char* second_page = R"(<!doctype html><body style="background:#0a0a0a">second)";

TEST(ShellGtk, WindowShowsOnFirstFinishedLoadAndNavigatesFromAnyThread) {
  TestAssets assets(Files{{"/index.html", first_page}, {"/second.html", second_page}});
  Recorded rec;
  const std::thread::id main_thread = std::this_thread::get_id();
  shell::Builder builder;
  builder.setup([&](shell::App& app) -> shell::Result<> {
    shell::WindowDesc desc = telva::main_window_desc("music.telva.test", "music.telva.test");
    desc.webview.document_start_scripts.clear();
    desc.webview.on_navigation = [&](const shell::Url& url) {
      rec.navigations.push_back(url.href());
      if (std::this_thread::get_id() != main_thread) rec.navigated_off_main_thread = true;
      return shell::NavigationAnswer::allowed();
    };
    desc.webview.on_page_load = [&, app](shell::WebView& view,
                                         const shell::PageLoadEvent& event) mutable {
      const bool finished = rec.load(view, event);
      telva::show_on_load(view, event);
      if (!finished) return;
      if (event.url.ends_with("/index.html")) {
        shell::Window window = view.window();
        std::thread([window]() mutable {
          (void)window.navigate(*shell::Url::parse(shell::local_content_url("second.html")));
        }).join();
      } else {
        (void)app.window("main")->close();
      }
    };
    auto w = app.create_window(std::move(desc));
    return w ? shell::ok() : shell::Result<>(w.error());
  });
  ASSERT_TRUE(builder.build_and_run(assets.context()));
  const std::string first = shell::local_content_url("index.html");
  const std::string second = shell::local_content_url("second.html");
  EXPECT_EQ(rec.events,
            (std::vector<std::string>{"started hidden " + first, "finished hidden " + first,
                                      "started visible " + second, "finished visible " + second}));
  EXPECT_EQ(rec.navigations, (std::vector<std::string>{first, second}));
  EXPECT_FALSE(rec.navigated_off_main_thread);
}

// Navigations asked for while the first content still loads wait for it, so
// that the window shows that page first; of several, the newest is carried
// out. A first content that does not load holds nothing back.
TEST(ShellGtk, NavigationsWaitForTheFirstContent) {
  struct Case {
    const char* name;
    bool refuse_first;  // the navigation hook refuses the first content
    std::vector<std::string> want;
  };
  const std::string first = shell::local_content_url("index.html");
  const std::string second = shell::local_content_url("second.html");
  const std::string third = shell::local_content_url("third.html");
  const Case cases[] = {
      {"first content loads",
       false,
       {"started hidden " + first, "finished hidden " + first, "started visible " + second,
        "finished visible " + second}},
      // The engine reports nothing of a refused page: the window shows on the next.
      {"first content refused", true, {"started hidden " + second, "finished hidden " + second}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAssets assets(Files{
        {"/index.html", first_page}, {"/second.html", second_page}, {"/third.html", second_page}});
    Recorded rec;
    bool asked = false;
    shell::Builder builder;
    builder.setup([&](shell::App& app) -> shell::Result<> {
      shell::WindowDesc desc = telva::main_window_desc("music.telva.test", "music.telva.test");
      desc.webview.document_start_scripts.clear();
      desc.webview.on_navigation = [&](const shell::Url& url) {
        rec.navigations.push_back(url.href());
        return c.refuse_first && url.href() == first ? shell::NavigationAnswer::refused()
                                                     : shell::NavigationAnswer::allowed();
      };
      desc.webview.on_page_load = [&, app](shell::WebView& view,
                                           const shell::PageLoadEvent& event) mutable {
        const bool finished = rec.load(view, event);
        // Otherwise the case proves nothing.
        if (finished) {
          EXPECT_TRUE(asked) << "the first load finished before the requests";
        }
        telva::show_on_load(view, event);
        if (finished && event.url == second) (void)app.window("main")->close();
      };
      auto w = app.create_window(std::move(desc));
      if (!w) return w.error();
      shell::Window window = *w;
      std::thread([window]() mutable {
        (void)window.navigate(*shell::Url::parse(shell::local_content_url("third.html")));
        (void)window.navigate(*shell::Url::parse(shell::local_content_url("second.html")));
      }).join();
      // Runs after both requests have been handled.
      app.run_on_main_thread([&] { asked = true; });
      return shell::ok();
    });
    ASSERT_TRUE(builder.build_and_run(assets.context()));
    EXPECT_EQ(rec.events, c.want);
    EXPECT_EQ(rec.navigations, (std::vector<std::string>{first, second}));
  }
}

// Closing the window while another thread keeps asking it to navigate and
// posting work: nothing runs off the main thread, nothing runs once the loop
// has ended, and the navigation requests made after it report an error.
TEST(ShellGtk, WorkPostedWhileAndAfterTheLoopEndsNeverRunsOffTheMainThread) {
  TestAssets assets(Files{{"/index.html", first_page}, {"/second.html", second_page}});
  const std::thread::id main_thread = std::this_thread::get_id();
  // Shared by the test, the hooks and the posting thread without a lock, hence atomic.
  std::atomic<bool> loop_over{false}, stop{false}, started{false};
  std::atomic<int> ran_off_main{0}, ran_after_loop{0}, refused_after_loop{0};
  std::thread poster;
  shell::Builder builder;
  builder.setup([&](shell::App& app) -> shell::Result<> {
    shell::WindowDesc desc;
    desc.label = "main";
    desc.first_content = "index.html";
    desc.visible = false;
    desc.webview.on_page_load = [&, app](shell::WebView& view, const shell::PageLoadEvent& event) {
      // The thread's own navigations finish loads as well. The exchange lets only the first
      // finished load go on, since assigning to a std::thread that is still running ends the
      // program.
      if (event.kind != shell::PageLoadKind::finished || started.exchange(true)) return;
      shell::Window window = view.window();
      // Flags and counters are taken by reference and stay valid because the test joins this
      // thread before it returns; window and app are copies, as the hook's own variables go away
      // at once.
      poster = std::thread([&, window, app]() mutable {
        const auto second = *shell::Url::parse(shell::local_content_url("second.html"));
        while (!stop) {
          // Read before the request is made. Read afterwards, a refusal given while the window was
          // still closing could be counted as one given after the loop.
          const bool after = loop_over;
          if (!window.navigate(second) && after) ++refused_after_loop;
          // Posted on every pass, before and after the end of the loop. When it does run, it notes
          // a wrong thread or a run that came too late.
          app.run_on_main_thread([&] {
            if (std::this_thread::get_id() != main_thread) ++ran_off_main;
            if (loop_over) ++ran_after_loop;
          });
          // Fast enough to race the close, slow enough not to flood the loop.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
      // Let the requests pile up, then close while they keep coming.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      (void)view.window().close();
    };
    auto w = app.create_window(std::move(desc));
    return w ? shell::ok() : shell::Result<>(w.error());
  });
  ASSERT_TRUE(builder.build_and_run(assets.context()));
  // Set once build_and_run has returned; from here on any posted work that still runs counts as an
  // error.
  loop_over = true;
  // Posts go on after the loop: time for wrongly queued work to run, and
  // until a navigation has been refused.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A limit on the wait: if no navigation is ever refused, the last expectation fails after about
  // five seconds instead of the test hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (refused_after_loop == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The flag comes before the join, or the thread would loop for ever. The counters are compared
  // after it, when nothing can change them any more.
  stop = true;
  ASSERT_TRUE(poster.joinable());
  poster.join();
  EXPECT_EQ(ran_off_main, 0);
  EXPECT_EQ(ran_after_loop, 0);
  EXPECT_GT(refused_after_loop, 0);
}

// A loopback port that refuses connections: bound, never listening, for as
// long as this lives.
class RefusingPort {
 public:
  // Binds to port 0, so that the system picks a free port, and asks for its number afterwards. A
  // connection to a bound TCP port on which nobody listens is refused at once, and the open socket
  // keeps other programs from taking the port meanwhile.
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      ADD_FAILURE() << "no loopback port";
    // getsockname has overwritten the address with the port in network byte order.
    port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// Opens a pop-up, then navigates to second.html, saying whether it got the
// pop-up; if the page is still there a moment later, to the address in its
// query.
constexpr const char* throwing_hooks_page = R"(<!doctype html><body style="background:#0a0a0a">
<script>
addEventListener('load', () => {
  const popup = window.open('https://popup.invalid/');
  location.href = 'second.html?popup=' + (popup ? 'opened' : 'refused');
  setTimeout(() => { location.href = decodeURIComponent(location.search.slice(1)); }, 300);
});
</script>)";

// A hook that throws is reported on stderr and the engine gets the answer
// that changes nothing: the pop-up and the navigation are refused, the load
// failure is left unhandled, the window still closes; the program goes on.
TEST(ShellGtk, HooksThatThrowAreReportedAndChangeNothing) {
  TestAssets assets(Files{{"/index.html", throwing_hooks_page}, {"/second.html", second_page}});
  RefusingPort refusing;
  const std::string first = shell::local_content_url("index.html");
  Recorded rec;
  std::vector<std::string> failures;
  std::vector<shell::WindowEventKind> window_events;
  testing::internal::CaptureStderr();
  shell::Builder builder;
  builder.on_window_event([&](shell::App&, const shell::WindowEvent& event) {
    if (event.kind == shell::WindowEventKind::focus_changed) return;
    window_events.push_back(event.kind);
    if (event.kind == shell::WindowEventKind::close_requested)
      throw std::runtime_error("close boom");
    throw 42;
  });
  builder.setup([&](shell::App& app) -> shell::Result<> {
    shell::WindowDesc desc;
    desc.label = "main";
    desc.first_content = "index.html?" + refusing.url();
    desc.visible = false;
    desc.webview.on_navigation = [&](const shell::Url& url) {
      rec.navigations.push_back(url.href());
      if (url.href().find("second.html") != std::string::npos)
        throw std::runtime_error("navigation boom");
      return shell::NavigationAnswer::allowed();
    };
    desc.webview.on_new_window = [](const shell::Url&,
                                    const shell::NewWindowRequest&) -> shell::NewWindowResponse {
      throw std::runtime_error("new-window boom");
    };
    desc.webview.on_page_load = [&](shell::WebView& view, const shell::PageLoadEvent& event) {
      if (rec.load(view, event)) {
        (void)view.window().show();
        // Had the navigation gone through, the page would end here.
        if (event.url.find("second.html") != std::string::npos) (void)view.window().close();
        return;
      }
      throw std::runtime_error("page-load boom");
    };
    desc.webview.on_load_failed =
        [&, app](shell::WebView&,
                 const shell::LoadFailure& failure) mutable -> shell::LoadFailureResponse {
      failures.push_back(failure.url);
      app.run_on_main_thread([app]() mutable {
        if (auto w = app.window("main")) (void)w->close();
      });
      throw std::runtime_error("load-failure boom");
    };
    auto w = app.create_window(std::move(desc));
    if (!w) return w.error();
    // Else the engine blocks a pop-up the user did not ask for before the
    // hook is asked.
    WebKitSettings* settings = webkit_web_view_get_settings(
        shell::find_window(*shell::core_of<shell::AppCore>(app), "main")->view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    return shell::ok();
  });
  const shell::Result<> run = builder.build_and_run(assets.context());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(run);
  const std::string page = first + "?" + refusing.url();
  ASSERT_GE(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[0], "started hidden " + page);
  EXPECT_EQ(rec.events[1], "finished hidden " + page);
  EXPECT_EQ(rec.navigations,
            (std::vector<std::string>{page, shell::local_content_url("second.html?popup=refused"),
                                      refusing.url()}));
  EXPECT_EQ(failures, std::vector<std::string>{refusing.url()});
  EXPECT_EQ(window_events,
            (std::vector<shell::WindowEventKind>{shell::WindowEventKind::close_requested,
                                                 shell::WindowEventKind::destroyed}));
  for (const char* line : {"the page-load hook threw: page-load boom\n",
                           "the new-window hook threw: new-window boom\n",
                           "the navigation hook threw: navigation boom\n",
                           "the load-failure hook threw: load-failure boom\n",
                           "the window-event hook threw: close boom\n",
                           "the window-event hook threw: unknown exception\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << "not in:\n" << err;
}

// The page tells whether Object.prototype is frozen, whether a page's script
// can still add to it, whether eval runs (a policy without 'unsafe-eval'
// stops it), and the extra header of its own response.
constexpr const char* settings_page = R"(<!doctype html><meta charset="utf-8">
<script>
var evals = 'eval runs';
try { eval('1'); } catch (e) { evals = 'eval refused'; }
var frozen = Object.isFrozen(Object.prototype) ? 'frozen' : 'not frozen';
try { Object.prototype.polluted = 1; } catch (e) {}
var polluted = ({}).polluted === 1 ? 'polluted' : 'clean';
function report(extra) {
  location.href = 'telva://app.invalid/report?' +
      encodeURIComponent([frozen, polluted, evals, extra].join(' '));
}
fetch(location.href).then(function (r) { report('header ' + r.headers.get('X-Telva-Test')); },
                          function (e) { report('fetch failed ' + e); });
</script>)";

// The security settings as the engine applies them to a local page: the
// program's own add nothing; set, the extra header arrives with the page,
// the engine enforces the policy, and Object.prototype is frozen before the
// page's first script.
TEST(ShellGtk, SecuritySettingsReachThePage) {
  struct Case {
    const char* name;
    shell::SecuritySettings security;
    std::string report;
  };
  shell::SecuritySettings configured;
  configured.csp = "default-src 'self'; script-src 'unsafe-inline'";
  configured.local_content_headers = {{"X-Telva-Test", "on"}};
  configured.freeze_prototype = true;
  const Case cases[] = {
      {"the program's own", telva::create_app_context().security,
       "not frozen polluted eval runs header null"},
      {"configured", configured, "frozen clean eval refused header on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAssets assets(Files{{"/index.html", settings_page}});
    shell::AppContext context = assets.context();
    context.security = c.security;
    std::vector<std::string> reports;
    shell::Builder builder;
    builder.setup([&](shell::App& app) { return open_reporting_window(app, reports); });
    ASSERT_TRUE(builder.build_and_run(context));
    EXPECT_EQ(reports, std::vector<std::string>{c.report});
  }
}

// The product name is the application's name towards the desktop; a
// second application in the same process keeps it, without GLib's warning
// at a second naming.
TEST(ShellGtk, TheProductNameNamesTheApplicationOnce) {
  TestAssets assets(Files{{"/index.html", first_page}});
  testing::internal::CaptureStderr();
  for (int run = 0; run < 2; ++run) {
    shell::Builder builder;
    std::string name;
    builder.setup([&](shell::App&) -> shell::Result<> {
      name = g_get_application_name();
      return shell::Error{"no window"};
    });
    (void)builder.build_and_run(assets.context());
    EXPECT_EQ(name, "TELVA") << run;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("g_set_application_name"), std::string::npos) << err;
}

// A setup hook that throws fails the start as its error would.
TEST(ShellGtk, SetupHookThatThrowsIsABuildError) {
  TestAssets assets(Files{{"/index.html", first_page}});
  testing::internal::CaptureStderr();
  shell::Builder builder;
  // Throws instead of returning shell::Error. The caller gets one fixed message, and the
  // exception's own text goes to stderr.
  builder.setup([](shell::App&) -> shell::Result<> { throw std::runtime_error("setup boom"); });
  const shell::Result<> run = builder.build_and_run(assets.context());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, "the setup hook failed");
  EXPECT_NE(err.find("the setup hook threw: setup boom\n"), std::string::npos) << err;
}

// The application's threads end with it: the end of the loop stops each
// task and waits until it has returned, and a handle kept past it starts none.
TEST(ShellGtk, TasksAreStoppedAndJoinedWhenTheApplicationEnds) {
  TestAssets assets(Files{{"/index.html", first_page}});
  std::atomic<bool> stopped{false}, returned{false};
  std::optional<shell::App> kept;
  shell::Builder builder;
  builder.setup([&](shell::App& app) -> shell::Result<> {
    // A copy of the handle that outlives the run, for the last check.
    kept = app;
    auto started = app.start_task([&](std::stop_token stop) {
      // Were it never stopped, this would outlast the test's time-out.
      stopped = !shell::sleep_unless_stopped(stop, std::chrono::minutes(5));
      // The end must wait for this too.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // Comes last, after the extra 200 ms. If the end of the loop only asked the task to stop
      // without waiting, this would still be false when the test looks.
      returned = true;
    });
    if (!started) return started.error();
    shell::WindowDesc desc;
    desc.label = "main";
    desc.first_content = "index.html";
    desc.visible = false;
    desc.webview.on_page_load = [](shell::WebView& view, const shell::PageLoadEvent& event) {
      if (event.kind == shell::PageLoadKind::finished) (void)view.window().close();
    };
    auto w = app.create_window(std::move(desc));
    return w ? shell::ok() : shell::Result<>(w.error());
  });
  ASSERT_TRUE(builder.build_and_run(assets.context()));
  // The test itself joins nothing: that both flags are set already is the work of build_and_run.
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(returned);
  ASSERT_TRUE(kept);
  // The task does nothing; what counts is that start_task reports a failure once the application
  // has ended.
  EXPECT_FALSE(kept->start_task([](std::stop_token) {}));
}

// Writes its name to a log shared with the test at each step of its life. The log is held by
// reference, so it is declared before the builder and outlives the plugins.
class OrderPlugin : public shell::Plugin {
 public:
  OrderPlugin(std::string name, std::vector<std::string>& log)
      : name_(std::move(name)), log_(log) {}
  std::string_view name() const override { return name_; }
  shell::Result<> initialize(shell::App&) override {
    log_.push_back("init " + name_);
    return shell::ok();
  }
  void cleanup(shell::App&) override { log_.push_back("cleanup " + name_); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST(ShellGtk, PluginsInRegistrationOrderThenSetupOnceAndItsErrorIsFatal) {
  TestAssets assets(Files{{"/index.html", first_page}});
  std::vector<std::string> log;
  shell::Builder builder;
  // "b" goes in before "a", so an order sorted by name would show up in the log.
  builder.plugin(std::make_unique<OrderPlugin>("b", log));
  builder.plugin(std::make_unique<OrderPlugin>("a", log));
  builder.setup([&](shell::App& app) -> shell::Result<> {
    log.push_back("setup");
    // Plugins and setup run before any window exists; the application makes none by itself.
    EXPECT_FALSE(app.window("main"));
    return shell::Error{"no window today"};
  });
  auto r = builder.build_and_run(assets.context());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no window today");
  // Cleanup follows the order of registration, not its reverse, and runs although setup failed.
  EXPECT_EQ(log, (std::vector<std::string>{"init b", "init a", "setup", "cleanup b", "cleanup a"}));
}

// Fails in initialize, before setup has had its turn.
class FailingPlugin : public shell::Plugin {
 public:
  std::string_view name() const override { return "broken"; }
  shell::Result<> initialize(shell::App&) override { return shell::Error{"cannot start"}; }
};

TEST(ShellGtk, PluginFailureIsABuildError) {
  TestAssets assets(Files{{"/index.html", first_page}});
  bool setup_ran = false;
  shell::Builder builder;
  builder.plugin(std::make_unique<FailingPlugin>());
  builder.setup([&](shell::App&) -> shell::Result<> {
    setup_ran = true;
    return shell::ok();
  });
  auto r = builder.build_and_run(assets.context());
  ASSERT_FALSE(r);
  // The plugin's name is put in front of its error, so the message says which plugin failed.
  EXPECT_EQ(r.error().message, "broken: cannot start");
  EXPECT_FALSE(setup_ran);
}

TEST(ShellGtk, NoDisplayIsABuildError) {
  // GDK can open a Wayland or an X11 display, so both variables go. They stay unset for the rest
  // of the process.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  TestAssets assets(Files{{"/index.html", first_page}});
  shell::Builder builder;
  auto r = builder.build_and_run(assets.context());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, shell::ErrorKind::platform);
  EXPECT_NE(r.error().message.find("display"), std::string::npos);
}

// A later copy's command line, exactly as it was given: no argument is
// split, joined, dropped or read as an option on the way.
const std::vector<std::string> later_args{
    "/usr/bin/telva",          "a|b", "--", "", "--gapplication-service", "--display=:99",
    "\xc3\xa9 \"quoted\" $(x)"};
// Name of the variable that carries a folder to the child process. Its presence also tells the
// child's test that it was started as the later copy.
constexpr const char* later_copy_dir = "TELVA_TEST_LATER_COPY_DIR";

// Starts this test program a second time while the first has its window open. The child must pass
// its arguments and folder to the callback here and end with status 0, without running its own
// setup.
TEST(ShellGtk, LaterCopyHandsItsCommandLineToTheRunningCopy) {
  TestAssets assets(Files{{"/index.html", first_page}});
  char dir_template[] = "/tmp/telva-later-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir_template));
  const std::string later_dir = dir_template;
  // Set before any thread of this test starts, and inherited by the child.
  setenv(later_copy_dir, later_dir.c_str(), 1);

  struct Activation {
    std::vector<std::string> args;
    std::string cwd;
    bool on_main_thread = false;
  };
  std::vector<Activation> activations;
  std::vector<int> statuses;
  const std::thread::id main_thread = std::this_thread::get_id();
  std::thread starter;

  shell::Builder builder;
  // Runs in this first copy and stores what arrived along with whether it came on the main thread.
  builder.plugin(shell::single_instance_plugin(
      [&](shell::App& app, std::vector<std::string> args, std::string cwd) {
        activations.push_back(
            {std::move(args), std::move(cwd), std::this_thread::get_id() == main_thread});
        (void)app;
      }));
  builder.setup([&](shell::App& app) -> shell::Result<> {
    shell::WindowDesc desc;
    desc.label = "main";
    desc.first_content = "index.html";
    desc.visible = false;
    auto w = app.create_window(std::move(desc));
    if (!w) return w.error();
    // Waiting for the child in setup would block the loop that has to receive its command line, so
    // a thread waits instead.
    starter = std::thread([&statuses, &starter, app]() mutable {
      // /proc/self/exe is this same program; the filter narrows the child to the one test meant
      // for it.
      auto outcome = test::run("/proc/self/exe", {"--gtest_filter=ShellGtkLaterCopy.*"});
      const int status = outcome.status;
      // A thread cannot join itself, so the main thread does it. This work cannot run before setup
      // has returned, and by then starter has been assigned.
      app.run_on_main_thread([&statuses, &starter, status, app]() mutable {
        statuses.push_back(status);
        // This thread's handle on the application goes before the application.
        starter.join();
        (void)app.window("main")->close();
      });
    });
    return shell::ok();
  });
  ASSERT_TRUE(builder.build_and_run(assets.context()));
  unsetenv(later_copy_dir);
  rmdir(later_dir.c_str());

  EXPECT_EQ(statuses, std::vector<int>{0});
  // Stops the test here if nothing arrived, since the lines below read the first element.
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].args, later_args);
  // The child changed to this folder itself, so the value can only be the child's, not the folder
  // this copy runs in.
  EXPECT_EQ(activations[0].cwd, later_dir);
  EXPECT_TRUE(activations[0].on_main_thread);
}

// The later copy of the test above, run as a child of it.
TEST(ShellGtkLaterCopy, HandsOverAndEnds) {
  const char* dir = getenv(later_copy_dir);
  // In an ordinary run of the whole program the variable is absent and there is no first copy to
  // hand over to.
  if (!dir) GTEST_SKIP() << "run by LaterCopyHandsItsCommandLineToTheRunningCopy";
  ASSERT_EQ(chdir(dir), 0);
  TestAssets assets(Files{{"/index.html", first_page}});
  shell::Builder builder;
  // Each way of going wrong has its own exit status: 4 when the child is treated as the running
  // copy, 5 when build_and_run succeeds, 6 when it returns an error, such as that of the setup
  // hook.
  builder.plugin(shell::single_instance_plugin(
      [](shell::App&, std::vector<std::string>, std::string) { std::exit(4); }));
  builder.setup([](shell::App&) -> shell::Result<> { return shell::Error{"setup ran"}; });
  // On a successful hand-over the process ends inside this call with status 0, which the first
  // copy checks.
  auto r = builder.build_and_run(assets.context(), later_args);
  // Only reached when this copy did not hand over.
  std::exit(r ? 5 : 6);
}

}  // namespace
