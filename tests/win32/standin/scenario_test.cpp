// The real telva.exe under Wine with the stand-in engine beside it: each
// scenario drives the engine's side through the stand-in's pipe and reads
// its log of every call, the window, the exit status and the start-up report.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <atomic>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/error_page.h"
#include "shell/win32/core.h"
#include "src/page_script.h"
#include "src/texts.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;

constexpr char splash[] = "http://app.invalid/index.html";
constexpr char service[] = "https://service.telva.invalid/";
constexpr char arguments[] =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--enable-features=HardwareMediaKeyHandling "
    "--autoplay-policy=no-user-gesture-required";

std::wstring program_folder() {
  return wine_test::here() + L"standin-program";
}

// Wine hands a URL that rundll32 opens to the host's browser or mail
// program: for the length of these tests it hands it to nothing.
class QuietBrowser : public ::testing::Environment {
 public:
  void SetUp() override {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    for (const wchar_t* name : {L"Browsers", L"Mailers"}) {
      wchar_t old[512] = {};
      DWORD size = sizeof old;
      if (RegQueryValueExW(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) ==
          ERROR_SUCCESS)
        saved_.emplace_back(name, old);
      else
        saved_.emplace_back(name, std::nullopt);
      const wchar_t none[] = L"/bin/true";
      RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(none), sizeof none);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                       static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
      else
        RegDeleteValueW(key_, name.c_str());
    }
    RegCloseKey(key_);
  }

 private:
  HKEY key_ = nullptr;
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};
const auto* quiet_browser = ::testing::AddGlobalTestEnvironment(new QuietBrowser);

// The rundll32 children a process has started, seen while they run.
class Children {
 public:
  explicit Children(DWORD parent) : parent_(parent) {}
  void poll() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
      if (e.th32ParentProcessID == parent_ && _wcsicmp(e.szExeFile, L"rundll32.exe") == 0)
        seen_.insert(e.th32ProcessID);
    CloseHandle(snap);
  }
  // Watches for a while: wine starts a process in a fraction of a second.
  int count_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      poll();
      std::this_thread::sleep_for(10ms);
    }
    return static_cast<int>(seen_.size());
  }
  void reset() { seen_.clear(); }

 private:
  DWORD parent_;
  std::set<DWORD> seen_;
};

// One run of the program. The start configuration goes to the stand-in
// before the engine's environment completes.
class Program {
 public:
  explicit Program(const std::string& start = "ok", const std::string& exe = "telva.exe") {
    static int counter = 0;
    const std::wstring n =
        std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    folder_ = wine_test::temp_folder(L"standin");
    log_ = folder_ + L"\\engine-" + n + L".log";
    report_ = folder_ + L"\\stderr-" + n + L".txt";
    DeleteFileW(log_.c_str());
    const std::wstring pipe_name = L"\\\\.\\pipe\\telva-standin-" + n;
    pipe_ = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                             nullptr);
    SetEnvironmentVariableW(L"TELVA_STANDIN_LOG", log_.c_str());
    SetEnvironmentVariableW(L"TELVA_STANDIN_PIPE", pipe_name.c_str());
    process_ =
        wine_test::start("\"" + shell::narrow(program_folder()) + "\\" + exe + "\"", {}, report_);
    if (!process_ || pipe_ == INVALID_HANDLE_VALUE) return;
    OVERLAPPED o{};
    o.hEvent = event_;
    if (!ConnectNamedPipe(pipe_, &o)) {
      const DWORD e = GetLastError();
      if (e == ERROR_IO_PENDING) {
        if (WaitForSingleObject(event_, 20000) != WAIT_OBJECT_0) return;
      } else if (e != ERROR_PIPE_CONNECTED) {
        return;
      }
    }
    hello_ = read_line();
    if (hello_) write(start);
  }
  Program(const Program&) = delete;
  ~Program() {
    if (process_) {
      TerminateProcess(process_->process, 99);
      CloseHandle(process_->process);
    }
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    CloseHandle(event_);
  }

  bool connected() const { return hello_.has_value(); }
  DWORD pid() const { return process_ ? process_->pid : 0; }

  // One command; the stand-in's reply.
  std::string send(const std::string& command) {
    if (!write(command)) return "<no pipe>";
    return read_line().value_or("<no reply>");
  }

  std::string log() const { return wine_test::read_file(log_); }
  std::string report() const { return wine_test::read_file(report_); }

  // Polls the log until a line matches.
  bool wait_for(const std::string& pattern, std::chrono::milliseconds timeout = 15s) const {
    const std::regex re(pattern);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      const std::string text = log();
      std::size_t start = 0;
      while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (std::regex_search(text.substr(start, end - start), re)) return true;
        start = end + 1;
      }
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  // The number of the first log line that matches, or -1.
  int line_of(const std::string& pattern) const {
    const std::regex re(pattern);
    const std::string text = log();
    int number = 0;
    for (std::size_t start = 0; start < text.size(); ++number) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (std::regex_search(text.substr(start, end - start), re)) return number;
      start = end + 1;
    }
    return -1;
  }
  // The numbers of every log line that matches.
  std::vector<int> lines_of(const std::string& pattern) const {
    const std::regex re(pattern);
    const std::string text = log();
    std::vector<int> found;
    int number = 0;
    for (std::size_t start = 0; start < text.size(); ++number) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (std::regex_search(text.substr(start, end - start), re)) found.push_back(number);
      start = end + 1;
    }
    return found;
  }
  // Polls the log until `pattern` has matched `n` lines.
  bool wait_count(const std::string& pattern, int n,
                  std::chrono::milliseconds timeout = 15s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (count(pattern) < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    return count(pattern) >= n;
  }
  int count(const std::string& pattern) const {
    const std::regex re(pattern);
    const std::string text = log();
    return static_cast<int>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
  }

  HWND window() const {
    return wine_test::find_window_of(pid(),
                                     wine_test::WindowWanted::of_class(L"telva-shell-window"));
  }
  bool visible() const {
    HWND w = window();
    return w && IsWindowVisible(w);
  }
  bool wait_visible(std::chrono::milliseconds timeout = 15s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!visible() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    return visible();
  }

  // The splash page's navigation, number 1: its completion shows the window.
  void finish_splash() {
    ASSERT_TRUE(wait_for(R"(NavigationStarting id=1 goes on)")) << log();
    ASSERT_EQ(send("complete 1 200"), "ok") << log();
    ASSERT_TRUE(wait_visible()) << log();
  }

  // Then the service page, navigation 2, loaded.
  void load_service() {
    finish_splash();
    ASSERT_EQ(send(std::string("navigate ") + service), "ok id=2") << log();
    ASSERT_TRUE(wait_for("NavigationStarting id=2 goes on")) << log();
    ASSERT_EQ(send("complete 2 200"), "ok") << log();
  }

  // Closes the window as the user does; the exit status.
  std::optional<DWORD> close() {
    if (HWND w = window()) PostMessageW(w, WM_CLOSE, 0, 0);
    return wait_exit();
  }
  std::optional<DWORD> wait_exit(std::chrono::milliseconds timeout = 20s) {
    if (!process_) return std::nullopt;
    auto code = wine_test::wait(*process_, timeout);
    process_.reset();
    return code;
  }

 private:
  bool write(const std::string& line) {
    const std::string text = line + "\n";
    OVERLAPPED o{};
    o.hEvent = event_;
    DWORD n = 0;
    if (!WriteFile(pipe_, text.data(), static_cast<DWORD>(text.size()), nullptr, &o) &&
        GetLastError() != ERROR_IO_PENDING)
      return false;
    return WaitForSingleObject(event_, 10000) == WAIT_OBJECT_0 &&
           GetOverlappedResult(pipe_, &o, &n, FALSE);
  }
  std::optional<std::string> read_line() {
    std::string line;
    for (;;) {
      char c;
      OVERLAPPED o{};
      o.hEvent = event_;
      DWORD n = 0;
      if (!ReadFile(pipe_, &c, 1, nullptr, &o) && GetLastError() != ERROR_IO_PENDING)
        return std::nullopt;
      if (WaitForSingleObject(event_, 30000) != WAIT_OBJECT_0) {
        CancelIo(pipe_);
        return std::nullopt;
      }
      if (!GetOverlappedResult(pipe_, &o, &n, FALSE) || n != 1) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
  }

  std::wstring folder_, log_, report_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::optional<wine_test::Started> process_;
  std::optional<std::string> hello_;
};

// What every run must end with: no call the stand-in does not model, none
// from another thread, every reference given back.
void expect_clean_exit(const Program& run) {
  EXPECT_TRUE(run.wait_for(
      R"(\[exit\] leaks=0 double-releases=0 calls-after-release=0 unexpected=0 wrong-thread=0)",
      5s))
      << run.log();
}

// The user closes the window: the program ends with 0, cleanly.
void close_cleanly(Program& run) {
  EXPECT_EQ(run.close(), 0u);
  expect_clean_exit(run);
}

std::string local_app_data() {
  PWSTR base = nullptr;
  SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base);
  std::string s = shell::narrow(base ? base : L"");
  CoTaskMemFree(base);
  return s;
}

std::string quoted(std::string s) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(s, special, R"(\$&)");
}

TEST(Engine, StartUpHandsOverArgumentsAndDataFolderAndServesTheSplashPage) {
  Program run;
  ASSERT_TRUE(run.connected());
  ASSERT_TRUE(run.wait_for("additionalBrowserArguments")) << run.log();
  EXPECT_TRUE(run.wait_for("userDataFolder=" + quoted(local_app_data() + "\\com.telva.desktop") +
                           " additionalBrowserArguments=\\[" + quoted(arguments) +
                           "\\] \\(148 characters\\)"))
      << run.log();
  // The document request of the first page goes to the program's handler.
  ASSERT_TRUE(run.wait_for(
      R"(navigation 1 request: status=200 reason="OK" headers="Content-Type: text/html" body=[1-9][0-9]* bytes)"))
      << run.log();
  EXPECT_TRUE(run.wait_for("raise NavigationStarting id=1 uri=" + quoted(splash)));
  EXPECT_FALSE(run.visible()) << "shown before the splash page has loaded";
  EXPECT_EQ(
      run.send("request http://app.invalid/no-such-file.js"),
      R"(ok status=404 reason="Not Found" headers="Content-Type: text/plain" body=9 bytes "Not Found")");
  EXPECT_EQ(run.send("request https://app.invalid/index.html").substr(0, 14), "ok status=200 ");
  EXPECT_EQ(run.send("request https://elsewhere.example/"), "ok unfiltered (network)");
  EXPECT_TRUE(run.wait_for(R"(put_DefaultBackgroundColor 10,10,10,255)"));
  EXPECT_TRUE(run.wait_for(R"(Settings::put_AreDevToolsEnabled 0)"));
  run.finish_splash();
  EXPECT_TRUE(
      run.wait_for(R"(document id=1 uri=http://app.invalid/index.html scripts active 1 of 1)"))
      << run.log();
  close_cleanly(run);
}

// A program whose context sets a policy, an extra header and a frozen
// prototype: every local-content answer carries both headers after the
// media type, and the shell's script is the window's one document-start
// script. (The program's own context adds neither: the scenario above.)
TEST(Engine, TheSecuritySettingsReachTheEngine) {
  Program run("ok", "telva_standin_settings.exe");
  ASSERT_TRUE(run.connected());
  // The stand-in shows each break between headers as \n.
  const std::string headers =
      R"(Content-Type: text/html\\nContent-Security-Policy: default-src 'self'\\nX-Telva-Test: on)";
  ASSERT_TRUE(run.wait_for("navigation 1 request: status=200 reason=\"OK\" headers=\"" + headers +
                           "\" body=[1-9][0-9]* bytes"))
      << run.log();
  EXPECT_EQ(
      run.send("request http://app.invalid/no-such-file.js"),
      R"(ok status=404 reason="Not Found" headers="Content-Type: text/plain\nContent-Security-Policy: default-src 'self'\nX-Telva-Test: on" body=9 bytes "Not Found")");
  EXPECT_EQ(run.count("CoreWebView2::AddScriptToExecuteOnDocumentCreated "), 1) << run.log();
  EXPECT_EQ(run.count("CoreWebView2::AddScriptToExecuteOnDocumentCreated " +
                      std::to_string(shell::freeze_prototype_script.size()) + " characters"),
            1)
      << run.log();
  ASSERT_TRUE(run.wait_for(R"(NavigationStarting id=1 goes on)")) << run.log();
  ASSERT_EQ(run.send("complete 1 200"), "ok") << run.log();
  EXPECT_TRUE(
      run.wait_for(R"(document id=1 uri=http://app.invalid/index.html scripts active 1 of 1)"))
      << run.log();
  close_cleanly(run);
}

TEST(Engine, ExitWithTheWindowOpenReleasesEveryHandler) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.finish_splash();
  EXPECT_EQ(run.close(), 0u);
  EXPECT_TRUE(run.wait_for("Controller::Close"));
  for (const char* event : {"NavigationStarting", "NavigationCompleted", "NewWindowRequested",
                            "WebResourceRequested", "WebMessageReceived"})
    EXPECT_TRUE(run.wait_for(std::string("released ") + event + " handler, 0 references left", 1s))
        << event << "\n"
        << run.log();
  expect_clean_exit(run);
}

// The engine calls the controller's completion again, with a failure, when
// the controller's parent window is destroyed under it, or at another
// moment: the program closes its controller first and ignores a late call,
// and an ordinary close ends with status 0.
TEST(Engine, ALateControllerCompletionIsIgnoredAndCloseEndsWithZero) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.finish_splash();
  EXPECT_EQ(run.send("retry-controller"), "ok");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(run.visible()) << run.log();
  EXPECT_EQ(run.close(), 0u) << run.report();
  EXPECT_EQ(run.report(), "");
  EXPECT_EQ(run.count("the parent window is destroyed with the controller open"), 0) << run.log();
  EXPECT_EQ(run.count("Environment::CreateCoreWebView2Controller"), 1) << run.log();
  expect_clean_exit(run);
}

struct NavigationCase {
  const char* uri;
  bool goes_on;
  int handed_over;
};

TEST(Engine, NavigationsOfThePageFollowThePolicy) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.finish_splash();
  const NavigationCase cases[] = {
      {"https://service.telva.invalid/library?x=1", true, 0},
      {"http://service.telva.invalid:8080/", true, 0},
      {"http://app.invalid/index.html", true, 0},
      {"data:text/html,hi", true, 0},
      {"https://elsewhere.example/page", false, 1},
      {"https://sub.service.telva.invalid/", false, 1},
      {"mailto:someone@example.com", false, 1},
      {"tg://resolve?domain=x", false, 1},
      {"file:///C:/windows/win.ini", false, 0},
      {"javascript:alert(1)", false, 0},
  };
  Children opener(run.pid());
  for (const NavigationCase& c : cases) {
    SCOPED_TRACE(c.uri);
    opener.reset();
    const std::string reply = run.send(std::string("navigate ") + c.uri);
    ASSERT_EQ(reply.substr(0, 6), "ok id=") << reply;
    const std::string id = reply.substr(6);
    EXPECT_TRUE(
        run.wait_for("NavigationStarting id=" + id + (c.goes_on ? " goes on" : " cancelled")))
        << run.log();
    if (!c.goes_on) {
      EXPECT_TRUE(run.wait_for("raise NavigationCompleted id=" + id + " success=0 status=14"));
    }
    EXPECT_EQ(opener.count_for(1500ms), c.handed_over);
  }
  EXPECT_TRUE(run.visible());
  close_cleanly(run);
}

TEST(Engine, NewWindowsOnTheServiceHostAreTheEnginesOthersAreHandled) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.finish_splash();
  struct Case {
    const char* uri;
    const char* answer;
    int handed_over;
  };
  const Case cases[] = {
      {"https://service.telva.invalid/popup", "ok handled=0", 0},
      {"https://elsewhere.example/", "ok handled=1", 1},
      {"mailto:someone@example.com", "ok handled=1", 1},
      {"about:blank", "ok handled=1", 0},
      {"http://app.invalid/index.html", "ok handled=1", 1},
  };
  Children opener(run.pid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    opener.reset();
    EXPECT_EQ(run.send(std::string("new-window ") + c.uri), c.answer);
    EXPECT_EQ(opener.count_for(1500ms), c.handed_over);
  }
  close_cleanly(run);
}

TEST(Engine, TheBridgeRefusesEveryCommandFromEitherOrigin) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.finish_splash();
  for (const char* origin : {"https://service.telva.invalid/", "http://app.invalid/index.html"}) {
    SCOPED_TRACE(origin);
    EXPECT_EQ(
        run.send(std::string("message ") + origin +
                 R"( {"cmd":"plugin:global-shortcut|register","id":7})"),
        R"(ok posted=1 {"error":"Command plugin:global-shortcut|register not allowed by ACL","id":7})");
    EXPECT_EQ(run.send(std::string("message ") + origin + R"( {"cmd":"open_anything","id":"a"})"),
              R"(ok posted=1 {"error":"Command open_anything not found","id":"a"})");
  }
  close_cleanly(run);
}

// What the engine gives a page by default stays the engine's (WebView2's
// reference): a PermissionRequested nobody handles keeps the request at
// COREWEBVIEW2_PERMISSION_STATE_DEFAULT, the default browser behaviour,
// which normally prompts the user (CoreWebView2PermissionState); a
// NotificationReceived nobody handles is shown with the default notification
// UI (ICoreWebView2NotificationReceivedEventArgs, Handled); the browser keys,
// Find on Page among them, stay until AreBrowserAcceleratorKeysEnabled is
// set FALSE (ICoreWebView2Settings3). So the program registers neither
// event, sets no permission state (ICoreWebView2Profile4) and turns no key
// off; it does not even ask for the interfaces that would
// (ICoreWebView2_24, ICoreWebView2Profile4, by their IIDs).
TEST(Engine, PermissionQuestionsNotificationsAndFindStayTheEngines) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.load_service();
  ASSERT_TRUE(run.wait_for("NavigationCompleted id=2")) << run.log();
  close_cleanly(run);
  for (const char* call :
       {"PermissionRequested", "NotificationReceived", "SetPermissionState",
        "AreBrowserAcceleratorKeysEnabled 0", "39A7AD55-4287-5CC1-88A1-C6F458593824",
        "8F4AE680-192E-4EC8-833A-21CFADAEF628"})
    EXPECT_EQ(run.count(call), 0) << call << "\n" << run.log();
}

// The engine cannot start, one step or the other: the program ends with its
// report and shows nothing.
TEST(Engine, AFailedEngineStartEndsWithTheReport) {
  const std::pair<const char*, const char*> cases[] = {
      {"environment=0x80004005",
       "TELVA не запустился: cannot start the WebView2 runtime (0x80004005)\r\n"},
      {"controller=0x80070005", "TELVA не запустился: cannot create the web view (0x80070005)\r\n"},
  };
  for (const auto& [start, report] : cases) {
    SCOPED_TRACE(start);
    Program run(start);
    ASSERT_TRUE(run.connected());
    EXPECT_EQ(run.wait_exit(), 1u);
    EXPECT_EQ(run.report(), report);
    EXPECT_EQ(run.window(), nullptr);
    expect_clean_exit(run);
  }
}

// Right after a copy was killed, the engine may refuse the start once: it is
// tried again, once, and the window shows. A refusal that stays, or another
// failure, ends the start with the report.
TEST(Engine, AStartRefusedOnceIsTriedAgain) {
  struct Case {
    const char* start;
    int environments;    // the engine's starts
    const char* report;  // empty: the window shows
  };
  const Case cases[] = {
      {"environment_once=0x8007139F", 2, ""},
      {"controller_once=0x8007139F", 2, ""},
      {"controller_once=0x80004004", 2, ""},
      {"controller_once=0x800700AA", 2, ""},
      {"controller=0x8007139F", 2,
       "TELVA не запустился: cannot create the web view (0x8007139F)\r\n"},
      {"controller_once=0x80070005", 1,
       "TELVA не запустился: cannot create the web view (0x80070005)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Program run(c.start);
    ASSERT_TRUE(run.connected());
    if (*c.report) {
      EXPECT_EQ(run.wait_exit(), 1u) << run.log();
      EXPECT_EQ(run.report(), c.report);
      EXPECT_EQ(run.window(), nullptr);
    } else {
      run.finish_splash();
    }
    EXPECT_EQ(run.count("CreateCoreWebView2EnvironmentWithOptions"), c.environments) << run.log();
    if (!*c.report)
      close_cleanly(run);
    else
      expect_clean_exit(run);
  }
}

// A later copy activates the running one: its window comes back, in front,
// and the keys reach the page.
TEST(Engine, ActivationRestoresTheWindowAndGivesThePageTheKeyboard) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.finish_splash();
  HWND window = run.window();
  ShowWindow(window, SW_MINIMIZE);
  for (int i = 0; i < 100 && !IsIconic(window); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(IsIconic(window));
  EXPECT_EQ(wine_test::run("\"" + shell::narrow(program_folder()) + "\\telva.exe\" second"), 0u);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(IsWindowVisible(window));
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  HWND focus = nullptr;
  for (int i = 0; i < 100; ++i) {
    if (GetGUIThreadInfo(thread, &info)) focus = info.hwndFocus;
    wchar_t cls[64] = {};
    if (focus) GetClassNameW(focus, cls, 64);
    if (std::wstring(cls) == L"telva-standin-content") break;
    std::this_thread::sleep_for(20ms);
  }
  wchar_t cls[64] = {};
  if (focus) GetClassNameW(focus, cls, 64);
  EXPECT_EQ(shell::narrow(cls), "telva-standin-content")
      << "the keyboard focus is not in the page\n"
      << run.log();
  EXPECT_TRUE(run.wait_for("Controller::MoveFocus", 1s)) << run.log();
  close_cleanly(run);
}

// The page's window inside the program's, or null.
HWND content_window(const Program& run) {
  HWND window = run.window();
  return window ? FindWindowExW(window, nullptr, L"telva-standin-content", nullptr) : nullptr;
}

// The web view is made while its window is still hidden, and the window is
// shown at the splash page's end: the engine must then be told that the view
// is visible, and given its bounds again, or the window stays blank and takes
// no clicks.
TEST(Engine, TheWebViewMadeInTheHiddenWindowPaintsOnceTheWindowShows) {
  Program run;
  ASSERT_TRUE(run.connected());
  ASSERT_TRUE(run.wait_for("controller made in a hidden window")) << run.log();
  run.finish_splash();
  for (int i = 0; i < 100 && run.send("controller").find("painting=1") == std::string::npos; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(run.send("controller").substr(0, 33), "ok visible=1 painting=1 page=visi") << run.log();
  HWND content = content_window(run);
  ASSERT_NE(content, nullptr);
  EXPECT_TRUE(IsWindowVisible(content));
  const int told = run.line_of("Controller::put_IsVisible 1$");
  const int painted = run.line_of("the page paints now");
  ASSERT_GE(told, 0) << run.log();
  EXPECT_EQ(painted, told + 1) << run.log();
  // The bounds again after the view was told.
  const std::string text = run.log();
  EXPECT_NE(text.find("Controller::put_Bounds", text.find("the page paints now")),
            std::string::npos)
      << text;
  close_cleanly(run);
}

// The reply to "controller" once it contains `wanted`, or the last reply.
std::string wait_controller(Program& run, const std::string& wanted) {
  std::string reply;
  for (int i = 0; i < 100; ++i) {
    reply = run.send("controller");
    if (reply.find(wanted) != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  return reply;
}

// Minimised, the page is told it is hidden (it plays on, with less work for
// the machine) and keeps its size; restored, it is visible again, the same
// size, and paints.
TEST(Engine, AMinimisedWindowHidesThePageAndKeepsItsBounds) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.load_service();
  const std::string shown = wait_controller(run, "painting=1");
  ASSERT_NE(shown.find("page=visible"), std::string::npos) << shown;
  const std::string bounds = shown.substr(shown.find(" bounds="));
  HWND window = run.window();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ShowWindow(window, SW_MINIMIZE);
    for (int i = 0; i < 100 && !IsIconic(window); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(IsIconic(window));
    EXPECT_EQ(wait_controller(run, "page=hidden"), "ok visible=0 painting=0 page=hidden" + bounds)
        << run.log();
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(wait_controller(run, "page=visible"), "ok visible=1 painting=1 page=visible" + bounds)
        << run.log();
  }
  EXPECT_EQ(run.count("put_Bounds 0,0 0x0"), 0) << run.log();
  close_cleanly(run);
}

bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

// F11 pressed and released through the system's input, with the program's
// window in front: the program holds the hot key while it has the focus.
void press_f11(HWND window) {
  SetForegroundWindow(window);
  for (int i = 0; i < 100 && GetForegroundWindow() != window; ++i)
    std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(300ms);  // the focus listener registers the key
  for (DWORD flags : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = VK_F11;
    in.ki.dwFlags = flags;
    SendInput(1, &in, sizeof in);
  }
}

// A player's full-screen button: the whole window goes to full screen with
// the element and comes back when it leaves. F11 keeps its own: a window the
// user put in full screen stays there when the element leaves, and one the
// user took out of it stays out.
TEST(Engine, ThePagesFullScreenIsTheWindowsAndGivesWayToF11) {
  struct Step {
    const char* what;  // "F11", or the element's "on" / "off"
    bool full;         // the window in full screen afterwards
  };
  const std::vector<std::vector<Step>> cases = {
      {{"on", true}, {"off", false}},
      {{"F11", true}, {"on", true}, {"off", true}, {"F11", false}},
      {{"on", true}, {"F11", false}, {"off", false}},
  };
  Program run;
  ASSERT_TRUE(run.connected());
  run.load_service();
  HWND window = run.window();
  RECT normal{};
  GetWindowRect(window, &normal);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT screen = monitor.rcMonitor;
  const std::string full_bounds = "bounds=" + std::to_string(screen.right - screen.left) + "x" +
                                  std::to_string(screen.bottom - screen.top);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (std::size_t s = 0; s < cases[c].size(); ++s) {
      const Step& step = cases[c][s];
      SCOPED_TRACE("case " + std::to_string(c + 1) + " step " + std::to_string(s + 1) + ": " +
                   step.what);
      if (std::string(step.what) == "F11")
        press_f11(window);
      else
        ASSERT_EQ(run.send(std::string("fullscreen-element ") + step.what), "ok");
      const RECT& wanted = step.full ? screen : normal;
      RECT now{};
      for (int i = 0; i < 150; ++i) {
        GetWindowRect(window, &now);
        if (same_rect(now, wanted)) break;
        std::this_thread::sleep_for(20ms);
      }
      ASSERT_TRUE(same_rect(now, wanted)) << describe(now) << " wanted " << describe(wanted) << "\n"
                                          << run.log();
      const bool framed = (GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
      EXPECT_EQ(framed, !step.full);
      if (step.full) {
        EXPECT_NE(wait_controller(run, full_bounds).find(full_bounds), std::string::npos);
      }
    }
  }
  close_cleanly(run);
}

// No zoom of any kind, pinching on a touch screen included, and no
// developer tools.
TEST(Engine, ThePageCannotBeZoomed) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.finish_splash();
  EXPECT_EQ(run.send("settings"), "ok dev-tools=0 zoom-control=0 pinch-zoom=0") << run.log();
  close_cleanly(run);
}

// The page script is active in the first document: the first navigation
// waits for its registration.
TEST(Engine, TheFirstPageWaitsForThePageScript) {
  Program run("scripts=hold");
  ASSERT_TRUE(run.connected());
  ASSERT_TRUE(run.wait_for("AddScriptToExecuteOnDocumentCreated"));
  std::this_thread::sleep_for(1s);  // nothing may load meanwhile
  EXPECT_EQ(run.count("CoreWebView2::Navigate"), 0) << run.log();
  EXPECT_EQ(run.send("scripts release"), "ok");
  run.finish_splash();
  EXPECT_TRUE(
      run.wait_for(R"(document id=1 uri=http://app.invalid/index.html scripts active 1 of 1)"))
      << run.log();
  close_cleanly(run);
}

// No window runs without what guards it: a failed registration of the page
// script, of a hook or of the local-content filter ends the start.
TEST(Engine, AWindowWithoutItsGuardsDoesNotRun) {
  struct Case {
    const char* start;
    const char* command;  // sent once the engine waits, or nothing
    const char* report;
  };
  const Case cases[] = {
      {"scripts=hold", "scripts fail 0x80004005",
       "TELVA не запустился: cannot add the page script (0x80004005)\r\n"},
      {"get_CoreWebView2=0x8007139F", nullptr,
       "TELVA не запустился: cannot attach to the web view (0x8007139F)\r\n"},
      {"fail_add=NavigationStarting", nullptr,
       "TELVA не запустился: cannot attach to the web view (0x80004005)\r\n"},
      {"fail_add=NewWindowRequested", nullptr,
       "TELVA не запустился: cannot attach to the web view (0x80004005)\r\n"},
      {"fail_add=WebResourceRequested", nullptr,
       "TELVA не запустился: cannot attach to the web view (0x80004005)\r\n"},
      {"fail_add=WebMessageReceived", nullptr,
       "TELVA не запустился: cannot attach to the web view (0x80004005)\r\n"},
      {"filter=0x80070057", nullptr,
       "TELVA не запустился: cannot attach to the web view (0x80070057)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Program run(c.start);
    ASSERT_TRUE(run.connected());
    if (c.command) {
      ASSERT_TRUE(run.wait_for("AddScriptToExecuteOnDocumentCreated"));
      EXPECT_EQ(run.send(c.command), "ok");
    }
    EXPECT_EQ(run.wait_exit(10s), 1u) << run.log();
    EXPECT_EQ(run.report(), c.report);
    EXPECT_EQ(run.count("CoreWebView2::Navigate"), 0) << run.log();
    EXPECT_FALSE(run.visible());
    expect_clean_exit(run);
  }
}

// A call that keeps a guard on, or the first page coming, fails: the start
// ends with the report, and no window shows.
TEST(Engine, AStartWhoseGuardingCallFailsDoesNotRun) {
  struct Case {
    const char* call;
    const char* report;
  };
  const Case cases[] = {
      {"CoreWebView2::get_Settings",
       "TELVA не запустился: cannot attach to the web view (0x80004005)\r\n"},
      {"Settings::put_AreDevToolsEnabled",
       "TELVA не запустился: cannot attach to the web view (0x80004005)\r\n"},
      {"Settings::put_IsZoomControlEnabled",
       "TELVA не запустился: cannot attach to the web view (0x80004005)\r\n"},
      {"Settings::put_IsPinchZoomEnabled",
       "TELVA не запустился: cannot attach to the web view (0x80004005)\r\n"},
      {"Environment::CreateWebResourceResponse",
       "TELVA не запустился: cannot serve the local content (0x80004005)\r\n"},
      {"WebResourceRequestedEventArgs::put_Response",
       "TELVA не запустился: cannot serve the local content (0x80004005)\r\n"},
      {"CoreWebView2::Navigate",
       "TELVA не запустился: cannot load the first page (0x80004005)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Program run(std::string("fail_call=") + c.call);
    ASSERT_TRUE(run.connected());
    EXPECT_EQ(run.wait_exit(10s), 1u) << run.log();
    EXPECT_EQ(run.report(), c.report);
    EXPECT_TRUE(run.wait_for("failed as asked: " + quoted(c.call), 1s)) << run.log();
    EXPECT_EQ(run.count("NavigationCompleted id="), 0) << run.log();
    EXPECT_FALSE(run.visible());
    expect_clean_exit(run);
  }
}

// A crashed renderer leaves an error page: the page is loaded again.
TEST(Engine, ARendererFailureReloadsThePage) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.load_service();
  EXPECT_EQ(run.send("process-failed renderer"), "ok");
  EXPECT_TRUE(run.wait_for("CoreWebView2::Reload")) << run.log();
  EXPECT_TRUE(run.wait_for(std::string("raise NavigationStarting id=3 uri=") + service))
      << run.log();
  close_cleanly(run);
}

// The browser process is gone, and the web view with it: a new engine takes
// its place and opens on the page the window showed (the splash page there
// would be a move through the history, and start a wait for the service).
TEST(Engine, ABrowserProcessExitStartsTheEngineAgain) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.load_service();
  EXPECT_EQ(run.send("process-failed browser"), "ok");
  EXPECT_TRUE(run.wait_for("Controller::Close")) << run.log();
  for (int i = 0; i < 300 && run.count("raise CreateCoreWebView2ControllerCompleted S_OK") < 2; ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_EQ(run.count("CreateCoreWebView2EnvironmentWithOptions"), 2) << run.log();
  EXPECT_TRUE(run.wait_visible());
  for (int i = 0; i < 300 && run.count("raise NavigationStarting id=1 uri=") < 2; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(run.count(std::string("raise NavigationStarting id=1 uri=") + quoted(service) + " "), 1)
      << run.log();
  EXPECT_EQ(run.count(std::string("CoreWebView2::Navigate ") + quoted(splash)), 1) << run.log();
  close_cleanly(run);
}

// The browser process ends again and again: the engine is started again at
// most three times within a minute, then the program ends with its report.
// Ends a minute apart are each started again, however many.
TEST(Engine, ABrowserProcessThatKeepsEndingIsBoundedWithinAMinute) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.load_service();
  int starts = 1;
  const auto end_browser = [&] {
    EXPECT_EQ(run.send("process-failed browser"), "ok");
    ++starts;
    for (int i = 0;
         i < 300 && run.count("raise CreateCoreWebView2ControllerCompleted S_OK") < starts; ++i)
      std::this_thread::sleep_for(50ms);
    return run.count("raise CreateCoreWebView2ControllerCompleted S_OK") == starts;
  };
  for (int round = 1; round <= 3; ++round) ASSERT_TRUE(end_browser()) << round << "\n" << run.log();
  std::this_thread::sleep_for(61s);
  for (int round = 4; round <= 6; ++round) ASSERT_TRUE(end_browser()) << round << "\n" << run.log();
  EXPECT_EQ(run.send("process-failed browser"), "ok");
  EXPECT_EQ(run.wait_exit(), 1u) << run.log();
  EXPECT_EQ(run.report(), "TELVA не запустился: the WebView2 browser process keeps ending\r\n");
  EXPECT_EQ(run.count("CreateCoreWebView2EnvironmentWithOptions"), 7) << run.log();
  expect_clean_exit(run);
}

// Our own cancel completes the navigation unsuccessfully; that is neither a
// failure nor a loaded page, so the window stays hidden until the splash
// page has loaded.
TEST(Engine, ACancelledNavigationIsNotALoadedPage) {
  Program run;
  ASSERT_TRUE(run.connected());
  ASSERT_TRUE(run.wait_for("NavigationStarting id=1 goes on"));
  EXPECT_EQ(run.send("navigate https://elsewhere.example/"), "ok id=2");
  ASSERT_TRUE(run.wait_for("raise NavigationCompleted id=2 success=0 status=14"));
  std::this_thread::sleep_for(500ms);  // the window must not show meanwhile
  EXPECT_FALSE(run.visible()) << run.log();
  run.finish_splash();
  close_cleanly(run);
}

// The server answers a page's navigation with a redirect: the engine asks
// again, for the same navigation, about the new address. Within the service
// it loads and is the page the window shows, its events in the documented
// order; onto another host it goes to the system, the navigation ends as
// cancelled, and the window keeps its page without going back to the splash.
TEST(Engine, ARedirectIsDecidedAsANavigation) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.load_service();
  struct Case {
    const char* to;
    bool goes_on;
    int handed_over;
  };
  const Case cases[] = {
      {"https://service.telva.invalid/home", true, 0},
      {"https://sso.elsewhere.example/auth?back=service", false, 1},
      {"http://service.telva.invalid:8080/plain", true, 0},
      {"https://sub.service.telva.invalid/", false, 1},
      {"file:///C:/windows/win.ini", false, 0},
  };
  std::string shown = service;
  Children opener(run.pid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    opener.reset();
    const std::string reply = run.send("navigate https://service.telva.invalid/login");
    ASSERT_EQ(reply.substr(0, 6), "ok id=") << reply;
    const std::string id = reply.substr(6);
    ASSERT_TRUE(run.wait_for("NavigationStarting id=" + id + " goes on")) << run.log();
    EXPECT_EQ(run.send("redirect " + id + " " + c.to), c.goes_on ? "ok goes on" : "ok cancelled")
        << run.log();
    EXPECT_TRUE(run.wait_for("raise NavigationStarting id=" + id + " uri=" + quoted(c.to) +
                             " kind=2 redirected"))
        << run.log();
    if (c.goes_on) {
      EXPECT_EQ(run.send("complete " + id + " 200"), "ok");
      const int changed = run.line_of("raise SourceChanged uri=" + quoted(c.to) + "$");
      const int loading = run.line_of("raise ContentLoading id=" + id + "$");
      const int completed = run.line_of("raise NavigationCompleted id=" + id + " success=1");
      EXPECT_TRUE(changed >= 0 && changed < loading && loading < completed) << run.log();
      shown = c.to;
    } else {
      EXPECT_TRUE(run.wait_for("raise NavigationCompleted id=" + id + " success=0 status=14"))
          << run.log();
    }
    EXPECT_EQ(opener.count_for(1500ms), c.handed_over);
    EXPECT_EQ(run.send("state").substr(0, 11 + shown.size()), "ok source=" + shown + " ");
  }
  EXPECT_EQ(run.count("CoreWebView2::Navigate " + quoted(splash)), 1) << run.log();
  EXPECT_TRUE(run.visible());
  close_cleanly(run);
}

// A frame of the service page: the engine runs the page script in its
// documents as well (the browser tests show it standing down there), and a
// link followed inside the frame is the frame's own navigation: the window's
// hook is not asked, nothing is handed over, and the window keeps its page.
TEST(Engine, ALinkInsideAFrameStaysInTheFrame) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.load_service();
  const std::string script_run =
      "scripts run: 1 \\(" + std::to_string(telva::page_script.size()) + " characters\\)";
  struct Case {
    const char* command;
    const char* uri;
    const char* request;
  };
  const Case cases[] = {
      {"frame", "https://player.elsewhere.example/embed", "unfiltered \\(network\\)"},
      {"frame-link", "https://elsewhere.example/page", "unfiltered \\(network\\)"},
      {"frame-link", "https://service.telva.invalid/embedded", "unfiltered \\(network\\)"},
      {"frame-link", "http://app.invalid/index.html", "status=200 .*"},
  };
  Children opener(run.pid());
  const int started = run.count("raise NavigationStarting");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.uri);
    opener.reset();
    EXPECT_EQ(run.send(std::string(c.command) + " " + c.uri), "ok");
    EXPECT_TRUE(run.wait_for("frame document uri=" + quoted(c.uri) + " in " + quoted(service) +
                                 " request: " + c.request + " " + script_run,
                             2s))
        << run.log();
    EXPECT_EQ(opener.count_for(1500ms), 0);
  }
  EXPECT_EQ(run.count("raise NavigationStarting"), started) << run.log();
  EXPECT_EQ(run.send("state").substr(0, 10 + sizeof service),
            std::string("ok source=") + service + " ");
  EXPECT_TRUE(run.visible());
  close_cleanly(run);
}

// The local content answers in a frame of any origin, the service page's
// own frames among them: the filter is one for every kind of request
// source, not the deprecated one, which sees only the main frame's origin.
TEST(Engine, TheLocalContentAnswersInFramesOfEveryOrigin) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.load_service();
  for (const char* scheme : {"http", "https"})
    EXPECT_EQ(run.count(std::string(
                            "CoreWebView2::AddWebResourceRequestedFilterWithRequestSourceKinds ") +
                        scheme + "://app\\.invalid/\\* context=0 kinds=0xFFFFFFFF"),
              1)
        << run.log();
  struct Case {
    const char* command;
    const char* uri;
    const char* request;
  };
  const Case cases[] = {
      {"frame", "http://app.invalid/index.html", "status=200 "},
      {"frame-link", "https://elsewhere.example/page", "unfiltered \\(network\\)"},
      {"frame-link", "https://app.invalid/index.html", "status=200 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.uri);
    EXPECT_EQ(run.send(std::string(c.command) + " " + c.uri), "ok");
    EXPECT_TRUE(run.wait_for(
        "frame document uri=" + quoted(c.uri) + " in " + quoted(service) + " request: " + c.request,
        2s))
        << run.log();
  }
  close_cleanly(run);
}

// The instance lock's name taken by another kind of object: the lock cannot
// be had, but no copy runs, so this one is the first.
TEST(Engine, ALockThatCannotBeTakenMakesThisCopyTheFirst) {
  HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, L"com.telva.desktop-sim");
  ASSERT_NE(squatter, nullptr);
  {
    Program run;
    EXPECT_TRUE(run.connected()) << run.report();
    if (run.connected()) {
      run.finish_splash();
      close_cleanly(run);
    }
  }
  CloseHandle(squatter);
}

// The DPI of the Wine prefix the test runs in (TELVA_EXPECT_DPI; 96 when
// unset): asserted, as a program that lost its awareness sees 96 too.
int expected_dpi() {
  wchar_t text[16] = {};
  if (!GetEnvironmentVariableW(L"TELVA_EXPECT_DPI", text, 16)) return USER_DEFAULT_SCREEN_DPI;
  return _wtoi(text);
}

// The window's logical 1280x800 inside, in physical pixels at the system
// DPI, and the web view on all of it.
TEST(Engine, TheWebViewFillsTheWindowAtTheSystemDpi) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.finish_splash();
  const int dpi = expected_dpi();
  const std::string size =
      std::to_string(MulDiv(1280, dpi, 96)) + "x" + std::to_string(MulDiv(800, dpi, 96));
  EXPECT_TRUE(run.wait_for("Controller::put_Bounds 0,0 " + size + "$")) << run.log();
  // Read as the program reads it: this thread per-monitor aware too.
  const DPI_AWARENESS_CONTEXT old =
      SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  HWND window = run.window();
  EXPECT_EQ(GetDpiForWindow(window), static_cast<UINT>(dpi));
  RECT client{};
  GetClientRect(window, &client);
  SetThreadDpiAwarenessContext(old);
  EXPECT_EQ(std::to_string(client.right) + "x" + std::to_string(client.bottom), size);
  close_cleanly(run);
}

// Which awareness the program's window was made with: per-monitor, never
// unaware (stretched and blurred by the system at a high DPI). Wine 8 refuses
// per-monitor v2 (ERROR_INVALID_PARAMETER), as Windows 10 before 1703 does,
// yet starts every process per-monitor aware already, refusing the fallbacks
// with ERROR_ACCESS_DENIED: here this guards the end, and the order of the
// fallbacks is the portable DpiAwareness test's.
TEST(Engine, TheWindowIsDpiAwarePerMonitor) {
  Program run;
  ASSERT_TRUE(run.connected());
  run.finish_splash();
  const DPI_AWARENESS_CONTEXT context = GetWindowDpiAwarenessContext(run.window());
  const char* names[] = {"unaware", "system aware", "per-monitor aware"};
  const DPI_AWARENESS awareness = GetAwarenessFromDpiAwarenessContext(context);
  EXPECT_EQ(awareness, DPI_AWARENESS_PER_MONITOR_AWARE)
      << (awareness >= 0 && awareness < 3 ? names[awareness] : "invalid");
  std::printf("the window's awareness: %s%s\n",
              awareness >= 0 && awareness < 3 ? names[awareness] : "invalid",
              AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)
                  ? " (v2)"
                  : "");
  close_cleanly(run);
}

// The service of telva_standin_local.exe: TCP on 127.0.0.1:443, where the
// program's reachability probe connects. Accepts and closes; counts.
class Service {
 public:
  Service() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Service() {
    stop();
    WSACleanup();
  }
  // Empty on success, else why not.
  std::string listen() {
    // Not inherited: the program started meanwhile would hold the port
    // open, and its probe would find a listener after stop().
    socket_ = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(443);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(socket_, 8) != 0) {
      const int e = WSAGetLastError();
      closesocket(socket_);
      socket_ = INVALID_SOCKET;
      return "cannot listen on 127.0.0.1:443 (" + std::to_string(e) + ")";
    }
    running_ = true;
    thread_ = std::thread([this] {
      while (running_) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(socket_, &set);
        timeval tick{0, 50000};
        if (select(0, &set, nullptr, nullptr, &tick) == 1) {
          SOCKET c = accept(socket_, nullptr, nullptr);
          if (c != INVALID_SOCKET) {
            // Reset, not closed: no TIME_WAIT keeps the port from the
            // next listen().
            const linger reset{1, 0};
            setsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                       sizeof reset);
            closesocket(c);
            ++accepted_;
          }
        }
      }
    });
    return {};
  }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
  bool wait_accepted(int n, std::chrono::milliseconds timeout = 20s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (accepted_ < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    return accepted_ >= n;
  }
  int accepted() const { return accepted_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::atomic<bool> running_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

constexpr char local_program[] = "telva_standin_local.exe";
constexpr char local_service[] = "https://127.0.0.1/";

// The service answers before the splash page has loaded: its navigation
// waits for the end of the splash page's, whatever that end is, and the
// window shows with the first page that loaded.
TEST(Engine, AServiceThatAnswersFirstWaitsForTheSplashPage) {
  struct Case {
    const char* name;
    const char* command;  // ends the splash page's navigation
    const char* release;  // the completion that lets the service in
    bool shown;           // a page loaded there: the window shows with it
    int service_id;       // the service's navigation
  };
  const Case cases[] = {
      {"loaded", "complete 1 200", "id=1 success=1", true, 2},
      {"failed", "fail 1 CANNOT_CONNECT", "id=1 success=0 status=12", true, 2},
      // Replaced by its own reload, or stopped: an end with no page; the
      // window shows with the service's page.
      {"superseded", "navigate http://app.invalid/index.html", "id=1 success=0 status=14", false,
       3},
      {"stopped", "fail 1 OPERATION_CANCELED", "id=1 success=0 status=14", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service service;
    ASSERT_EQ(service.listen(), "");
    Program run("ok", local_program);
    ASSERT_TRUE(run.connected());
    ASSERT_TRUE(run.wait_for("NavigationStarting id=1 goes on")) << run.log();
    ASSERT_TRUE(service.wait_accepted(1)) << "the program never probed the service\n" << run.log();
    std::this_thread::sleep_for(1s);  // neither the service nor the window may come meanwhile
    EXPECT_EQ(run.count("CoreWebView2::Navigate " + quoted(local_service)), 0) << run.log();
    EXPECT_FALSE(run.visible());
    EXPECT_EQ(run.send(c.command).substr(0, 2), "ok") << c.command;
    const bool navigated = run.wait_for("CoreWebView2::Navigate " + quoted(local_service) + "$");
    EXPECT_TRUE(navigated) << "the service's page still waits\n" << run.log();
    if (!navigated) continue;
    const int released = run.line_of("raise NavigationCompleted " + std::string(c.release));
    ASSERT_GE(released, 0) << run.log();
    EXPECT_GT(run.line_of("CoreWebView2::Navigate " + quoted(local_service) + "$"), released)
        << run.log();
    EXPECT_EQ(run.visible(), c.shown) << run.log();
    const std::string id = std::to_string(c.service_id);
    ASSERT_TRUE(
        run.wait_for("NavigationStarting id=" + id + " uri=" + quoted(local_service) + " kind="))
        << run.log();
    if (!c.shown) {
      ASSERT_TRUE(run.wait_for("NavigationStarting id=" + id + " goes on")) << run.log();
      EXPECT_EQ(run.send("complete " + id + " 200"), "ok");
      EXPECT_TRUE(run.wait_visible()) << run.log();
    }
    close_cleanly(run);
  }
}

// The service stops answering: its page fails, the splash page comes back,
// and the service's page with the service.
TEST(Engine, AfterANetworkFailureTheServiceComesBackWhenItAnswers) {
  Service service;
  ASSERT_EQ(service.listen(), "");
  Program run("ok", local_program);
  ASSERT_TRUE(run.connected());
  run.finish_splash();
  ASSERT_TRUE(run.wait_for("NavigationStarting id=2 uri=" + quoted(local_service) + " kind="))
      << run.log();
  ASSERT_TRUE(run.wait_for("NavigationStarting id=2 goes on"));
  EXPECT_EQ(run.send("complete 2 200"), "ok");
  service.stop();
  const int probes = service.accepted();
  EXPECT_EQ(run.send("fail 2 CANNOT_CONNECT"), "ok");
  ASSERT_TRUE(run.wait_for("NavigationStarting id=3 uri=" + quoted(splash) + " kind="))
      << run.log();
  EXPECT_EQ(run.send("complete 3 200"), "ok");
  // The wait pauses three seconds, then probes a closed port every three.
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(run.count("CoreWebView2::Navigate " + quoted(local_service) + "\n"), 1) << run.log();
  ASSERT_EQ(service.listen(), "");
  EXPECT_TRUE(service.wait_accepted(probes + 1)) << run.log();
  for (int i = 0;
       i < 200 && run.count("CoreWebView2::Navigate " + quoted(local_service) + "\n") < 2; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(run.count("CoreWebView2::Navigate " + quoted(local_service) + "\n"), 2) << run.log();
  EXPECT_TRUE(run.visible());
  close_cleanly(run);
}

// The window on the local program's service page, navigation 2 of its first
// web view.
void load_local_service(Program& run) {
  run.finish_splash();
  ASSERT_TRUE(run.wait_for("NavigationStarting id=2 uri=" + quoted(local_service) + " "))
      << run.log();
  ASSERT_TRUE(run.wait_for("NavigationStarting id=2 goes on")) << run.log();
  ASSERT_EQ(run.send("complete 2 200"), "ok");
}

// How a load of a service page ends, and whether the window goes back to
// the splash page for it: only for a lost connection.
struct LoadEnd {
  const char* name;
  const char* command;  // ends navigation 3
  bool to_splash;
};

// The case's name in test listings, not its bytes.
void PrintTo(const LoadEnd& c, std::ostream* os) {
  *os << c.name;
}

class ServicePageLoads : public ::testing::TestWithParam<LoadEnd> {};

TEST_P(ServicePageLoads, OnlyALostConnectionGoesBackToTheSplashPage) {
  const LoadEnd& c = GetParam();
  Service service;
  ASSERT_EQ(service.listen(), "");
  Program run("ok", local_program);
  ASSERT_TRUE(run.connected());
  load_local_service(run);
  const std::string page = std::string(local_service) + "library";
  ASSERT_EQ(run.send("navigate " + page), "ok id=3");
  ASSERT_TRUE(run.wait_for("NavigationStarting id=3 goes on")) << run.log();
  ASSERT_EQ(run.send(c.command), "ok");
  const std::string again = "CoreWebView2::Navigate " + quoted(page) + "$";
  if (c.to_splash) {
    EXPECT_TRUE(run.wait_for("CoreWebView2::Navigate " + quoted(splash) + "$")) << run.log();
    ASSERT_TRUE(run.wait_for("NavigationStarting id=4 goes on")) << run.log();
    EXPECT_EQ(run.send("complete 4 200"), "ok");
    // After a pause, the wait finds the service and loads the page again.
    EXPECT_TRUE(run.wait_for(again, 15s)) << run.log();
  } else {
    // Longer than the wait's pause and one probe: nothing comes.
    std::this_thread::sleep_for(4500ms);
    EXPECT_EQ(run.count("CoreWebView2::Navigate " + quoted(splash)), 1) << run.log();
    EXPECT_EQ(run.line_of(again), -1) << run.log();
    EXPECT_EQ(run.count("CoreWebView2::Reload"), 0) << run.log();
  }
  EXPECT_TRUE(run.visible());
  close_cleanly(run);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, ServicePageLoads,
    ::testing::Values(LoadEnd{"refused", "fail 3 CANNOT_CONNECT", true},
                      LoadEnd{"reset", "fail 3 CONNECTION_RESET", true},
                      LoadEnd{"name_not_found", "fail 3 HOST_NAME_NOT_RESOLVED", true},
                      LoadEnd{"http_404", "complete 3 404", false},
                      LoadEnd{"untrusted_certificate", "fail 3 CERTIFICATE_IS_INVALID", false},
                      LoadEnd{"cancelled", "fail 3 OPERATION_CANCELED", false},
                      LoadEnd{"download", "download 3", false},
                      LoadEnd{"window_stop", "stop 3", false}),
    [](const ::testing::TestParamInfo<LoadEnd>& info) { return std::string(info.param.name); });

// Alt+Left, the mouse's back button or history.back() from the service's
// first page: the splash page shows, and the service comes back at once.
TEST(Engine, ABackMoveOntoTheSplashPageReturnsToTheService) {
  Service service;
  ASSERT_EQ(service.listen(), "");
  Program run("ok", local_program);
  ASSERT_TRUE(run.connected());
  load_local_service(run);
  // Within the service, back and forth moves stay there.
  const std::string other = std::string(local_service) + "library";
  ASSERT_EQ(run.send("navigate " + other), "ok id=3");
  ASSERT_TRUE(run.wait_for("NavigationStarting id=3 goes on")) << run.log();
  ASSERT_EQ(run.send("complete 3 200"), "ok");
  ASSERT_EQ(run.send("back"), "ok id=4");
  ASSERT_TRUE(
      run.wait_for("raise NavigationStarting id=4 uri=" + quoted(local_service) + " kind=1$"))
      << run.log();
  ASSERT_TRUE(run.wait_for("NavigationStarting id=4 goes on")) << run.log();
  ASSERT_EQ(run.send("complete 4 200"), "ok");
  const int probes = service.accepted();
  ASSERT_EQ(run.send("back"), "ok id=5");
  ASSERT_TRUE(run.wait_for("raise NavigationStarting id=5 uri=" + quoted(splash) + " kind=1$"))
      << run.log();
  ASSERT_TRUE(run.wait_for("NavigationStarting id=5 goes on")) << run.log();
  ASSERT_EQ(run.send("complete 5 200"), "ok");
  EXPECT_TRUE(service.wait_accepted(probes + 1, 2s)) << run.log();
  for (int i = 0; i < 40 && run.count("CoreWebView2::Navigate " + quoted(local_service) + "\n") < 2;
       ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(run.count("CoreWebView2::Navigate " + quoted(local_service) + "\n"), 2) << run.log();
  close_cleanly(run);
}

// A renderer that dies at each load, or hangs past its grace: the page gets a
// new one at most three times within a minute, then the window shows its own
// error page, which says that it tries again by itself. One that renders only
// a frame leaves the page alone.
struct ProcessCase {
  const char* name;
  const char* command;
  const char* retry;  // the log line of one retry
  int retries;        // in all: a hung page's error page needs a new renderer too
  const char* error;  // what the error page says
};

void PrintTo(const ProcessCase& c, std::ostream* os) {
  *os << c.name;
}

class PageProcess : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(PageProcess, IsReplacedAtMostThreeTimes) {
  const ProcessCase& c = GetParam();
  Program run;
  ASSERT_TRUE(run.connected());
  run.load_service();
  EXPECT_EQ(run.send("process-failed frame"), "ok");
  const int before = run.count(c.retry);
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(run.send(c.command), "ok");
    if (round == 4) break;
    ASSERT_TRUE(run.wait_count(c.retry, before + round, 30s)) << run.log();
    ASSERT_EQ(run.count(c.retry), before + round) << run.log();
    // The page loads again, and its process fails again.
    for (int i = 0;
         i < 200 &&
         run.count("raise NavigationStarting id=[0-9]+ uri=" + quoted(service) + " ") < round + 1;
         ++i)
      std::this_thread::sleep_for(50ms);
    const std::string text = run.log();
    const std::regex started("NavigationStarting id=([0-9]+) uri=" + quoted(service) + " ");
    std::string id;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), started);
         it != std::sregex_iterator(); ++it)
      id = (*it)[1];
    // A new web view counts its navigations from 1 again.
    const std::string raised = "raise NavigationStarting id=" + id + " uri=",
                      goes_on = "NavigationStarting id=" + id + " goes on";
    for (int i = 0; i < 200 && run.count(goes_on) < run.count(raised); ++i)
      std::this_thread::sleep_for(50ms);
    ASSERT_EQ(run.count(goes_on), run.count(raised)) << run.log();
    ASSERT_EQ(run.send("complete " + id + " 200"), "ok");
  }
  const std::string error_page =
      shell::error_page_html(telva::texts().error_page, c.error, shell::Rgba{10, 10, 10, 255},
                             /*retrying=*/true);
  EXPECT_TRUE(run.wait_for("CoreWebView2::NavigateToString " + quoted(error_page) + "$", 30s))
      << run.log();
  EXPECT_EQ(run.count(c.retry), before + c.retries) << run.log();
  EXPECT_EQ(run.count("raise NavigationStarting id=[0-9]+ uri=" + quoted(service) + " "), 4)
      << run.log();
  EXPECT_EQ(run.count("CoreWebView2::Navigate " + quoted(splash)), 1) << run.log();
  EXPECT_TRUE(run.visible());
  close_cleanly(run);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, PageProcess,
    ::testing::Values(ProcessCase{"exited", "process-failed renderer", "CoreWebView2::Reload", 3,
                                  "Страница перестала работать: её процесс завершился."},
                      // Hung past the 15 s grace: seven reports 2.6 s apart. A
                      // new web view, and with it a new renderer.
                      ProcessCase{"unresponsive", "process-failed unresponsive 7 2600",
                                  "Environment::CreateCoreWebView2Controller", 4,
                                  "Страница перестала отвечать."}),
    [](const ::testing::TestParamInfo<ProcessCase>& info) { return std::string(info.param.name); });

// A listener on 127.0.0.1:443 whose queue of connections is full: the
// system drops further connection requests, and a connect to it hangs until
// its time-out.
class HangingService {
 public:
  HangingService() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~HangingService() {
    // Reset, not closed: no TIME_WAIT keeps the port from the next listen().
    const linger reset{1, 0};
    for (SOCKET s : fillers_) {
      setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
      closesocket(s);
    }
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    WSACleanup();
  }
  std::string listen() {
    socket_ = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(443);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(socket_, 1) != 0)
      return "cannot listen on 127.0.0.1:443 (" + std::to_string(WSAGetLastError()) + ")";
    // Never accepted: they fill the queue.
    for (int i = 0; i < 4; ++i) {
      SOCKET s =
          WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
      u_long nonblocking = 1;
      ioctlsocket(s, FIONBIO, &nonblocking);
      connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(s);
    }
    std::this_thread::sleep_for(200ms);
    return {};
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::vector<SOCKET> fillers_;
};

// A later copy started while the running copy closes, its wait for the
// service hanging in a connect, does not wait for that copy's end: it runs
// as the first copy at once. One started while the running copy is busy
// waits for it and ends, with no window of its own.
TEST(Engine, ALaterCopyWaitsForABusyCopyButNotForAClosingOne) {
  HangingService service;
  ASSERT_EQ(service.listen(), "");
  Program closing("ok", local_program);
  ASSERT_TRUE(closing.connected());
  closing.finish_splash();
  if (HWND w = closing.window()) PostMessageW(w, WM_CLOSE, 0, 0);
  Program run("ok", local_program);
  ASSERT_TRUE(run.connected()) << "the later copy did not start as the first\n" << run.report();
  run.finish_splash();
  EXPECT_EQ(closing.wait_exit(), 0u);
  // The service never answered: the wait was still connecting at the close.
  EXPECT_EQ(closing.count("CoreWebView2::Navigate " + quoted(local_service)), 0) << closing.log();
  expect_clean_exit(closing);

  const int focused = run.count("Controller::MoveFocus");
  std::thread busy([&] { EXPECT_EQ(run.send("busy 3000"), "ok"); });
  std::this_thread::sleep_for(200ms);
  auto later =
      wine_test::start("\"" + shell::narrow(program_folder()) + "\\" + local_program + "\" later");
  ASSERT_TRUE(later);
  bool second = false;
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < deadline && !second) {
    second = wine_test::find_window_of(
                 later->pid, wine_test::WindowWanted::of_class(L"telva-shell-window")) != nullptr;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(second) << "a second window beside the busy copy";
  EXPECT_EQ(wine_test::wait(*later, 20s), 0u);
  busy.join();
  for (int i = 0; i < 40 && run.count("Controller::MoveFocus") == focused; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_GT(run.count("Controller::MoveFocus"), focused) << "not activated\n" << run.log();
  close_cleanly(run);
}

// A page that stops answering is reported again every few seconds while it
// hangs. Each report is weighed: a page that answers within its grace (15 s
// of reports) keeps its document, one that does not gets a new renderer,
// at the first report past the grace and not before.
struct HangCase {
  const char* name;
  int reports;  // 2.6 s apart
  bool replaced;
};

void PrintTo(const HangCase& c, std::ostream* os) {
  *os << c.name;
}

class HungPage : public ::testing::TestWithParam<HangCase> {};

TEST_P(HungPage, IsGivenItsGrace) {
  const HangCase& c = GetParam();
  Program run;
  ASSERT_TRUE(run.connected());
  run.load_service();
  // COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
  const std::string report = R"(raise ProcessFailed kind=2\b)";
  ASSERT_EQ(run.send("process-failed unresponsive " + std::to_string(c.reports) + " 2600"), "ok");
  ASSERT_TRUE(run.wait_for("hang over", 40s)) << run.log();
  std::this_thread::sleep_for(500ms);
  const std::vector<int> views = run.lines_of("Environment::CreateCoreWebView2Controller");
  if (!c.replaced) {
    EXPECT_EQ(run.count(report), c.reports) << run.log();
    EXPECT_EQ(views.size(), 1u) << run.log();
    EXPECT_EQ(run.count("CoreWebView2::Reload"), 0) << run.log();
    // The same document: nothing navigated since the service's page.
    EXPECT_EQ(run.count("raise NavigationStarting"), 2) << run.log();
    EXPECT_EQ(run.send("state").substr(0, 11 + std::string(service).size()),
              std::string("ok source=") + service + " ");
  } else {
    ASSERT_EQ(views.size(), 2u) << run.log();
    // Six reports span 13 s, the seventh comes 15.6 s after the first.
    int before_new_view = 0;
    for (int line : run.lines_of(report)) before_new_view += line < views[1];
    EXPECT_EQ(before_new_view, 7) << run.log();
    EXPECT_TRUE(run.wait_for("hang over: the web view is gone", 1s)) << run.log();
    // The new web view opens on the page the window showed.
    EXPECT_TRUE(run.wait_for("raise NavigationStarting id=1 uri=" + quoted(service) + " ", 5s))
        << run.log();
  }
  EXPECT_TRUE(run.visible());
  close_cleanly(run);
}

INSTANTIATE_TEST_SUITE_P(Engine, HungPage,
                         ::testing::Values(HangCase{"answers_within_the_grace", 4, false},
                                           HangCase{"hangs_past_the_grace", 9, true}),
                         [](const ::testing::TestParamInfo<HangCase>& info) {
                           return std::string(info.param.name);
                         });

// The local program's service accepts connections but every load of its
// page fails: the window goes back to the splash page three times, each a
// wait of 3 s, then stays on its own error page, saying that it tries again
// by itself. Returns the id of the error page's navigation.
std::string fail_past_the_bound(Program& run) {
  run.finish_splash();
  int id = 2;
  for (int failure = 1; failure <= 4; ++failure) {
    SCOPED_TRACE(failure);
    const std::string page = std::to_string(id);
    EXPECT_TRUE(run.wait_for(
        "raise NavigationStarting id=" + page + " uri=" + quoted(local_service) + " ", 20s))
        << run.log();
    EXPECT_TRUE(run.wait_for("NavigationStarting id=" + page + " goes on")) << run.log();
    EXPECT_EQ(run.send("fail " + page + " CANNOT_CONNECT"), "ok");
    if (failure == 4) break;
    const std::string back = std::to_string(id + 1);
    EXPECT_TRUE(
        run.wait_for("raise NavigationStarting id=" + back + " uri=" + quoted(splash) + " "))
        << run.log();
    EXPECT_TRUE(run.wait_for("NavigationStarting id=" + back + " goes on")) << run.log();
    EXPECT_EQ(run.send("complete " + back + " 200"), "ok");
    id += 2;
  }
  return std::to_string(id + 1);
}

const std::string& retrying_error_page() {
  static const std::string html =
      shell::error_page_html(telva::texts().error_page, "Не удалось подключиться к серверу.",
                             shell::Rgba{10, 10, 10, 255}, /*retrying=*/true);
  return html;
}

int service_loads(const Program& run) {
  return run.count("CoreWebView2::Navigate " + quoted(local_service) + "\n");
}

// Past the bound a failed load leaves the window on its own error page, in
// its colours, saying that it tries again by itself; the page's own events
// are nobody's concern, so the window's try goes on. F5 there loads the
// address that failed, at once, and a page that loads ends it all.
TEST(Engine, PastTheBoundTheErrorPageSaysItTriesAgainAndF5TriesAtOnce) {
  Service service;
  ASSERT_EQ(service.listen(), "");
  Program run("ok", local_program);
  ASSERT_TRUE(run.connected());
  const std::string error_id = fail_past_the_bound(run);
  ASSERT_TRUE(run.wait_for("CoreWebView2::NavigateToString " + quoted(retrying_error_page()) + "$"))
      << run.log();
  EXPECT_NE(retrying_error_page().find("Попытка повторится автоматически. Нажмите F5, чтобы "
                                       "попробовать сейчас."),
            std::string::npos);
  ASSERT_TRUE(run.wait_for("raise NavigationCompleted id=" + error_id + " success=1")) << run.log();
  EXPECT_TRUE(run.wait_for("NavigationStarting id=" + error_id + " goes on", 1s)) << run.log();
  EXPECT_EQ(run.count("CoreWebView2::Navigate " + quoted(splash)), 4) << run.log();
  // F5: the address that failed, long before the window's own try (8 s at
  // the least). Failing again, it leaves the error page there, with the
  // window's try still to come; then it loads.
  std::string shown = error_id;
  std::string again;
  for (const char* end : {"fail %s CANNOT_CONNECT", "complete %s 200"}) {
    SCOPED_TRACE(end);
    const int loads = service_loads(run);
    const auto pressed = std::chrono::steady_clock::now();
    const std::string reload = std::to_string(std::stoi(shown) + 1);
    ASSERT_EQ(run.send("reload"), "ok id=" + reload);
    EXPECT_TRUE(run.wait_for("NavigationStarting id=" + reload + " cancelled")) << run.log();
    ASSERT_TRUE(
        run.wait_count("CoreWebView2::Navigate " + quoted(local_service) + "\n", loads + 1, 5s))
        << run.log();
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 5s);
    again = std::to_string(std::stoi(reload) + 1);
    ASSERT_TRUE(run.wait_for("NavigationStarting id=" + again + " uri=" + quoted(local_service) +
                             " kind=2$"))
        << run.log();
    ASSERT_TRUE(run.wait_for("NavigationStarting id=" + again + " goes on")) << run.log();
    char command[64];
    std::snprintf(command, sizeof command, end, again.c_str());
    ASSERT_EQ(run.send(command), "ok");
    shown = std::to_string(std::stoi(again) + 1);
    if (end[0] == 'f') {
      ASSERT_TRUE(run.wait_for("raise NavigationCompleted id=" + shown + " success=1"))
          << run.log();
    }
  }
  EXPECT_TRUE(run.wait_for("raise NavigationCompleted id=" + again + " success=1")) << run.log();
  EXPECT_EQ(run.count("CoreWebView2::NavigateToString " + quoted(retrying_error_page()) + "\n"), 2)
      << run.log();
  EXPECT_EQ(run.count("CoreWebView2::Navigate " + quoted(splash)), 4) << run.log();
  // The service's page now: F5 is its own reload.
  const std::string own = std::to_string(std::stoi(again) + 1);
  ASSERT_EQ(run.send("reload"), "ok id=" + own);
  EXPECT_TRUE(run.wait_for("NavigationStarting id=" + own + " goes on")) << run.log();
  EXPECT_EQ(run.count("CoreWebView2::NavigateToString"), 2) << run.log();
  EXPECT_TRUE(run.visible());
  close_cleanly(run);
}

// Past the bound each try comes after a longer pause: 10 s, then 20 s, each
// shortened by up to a fifth, against 3 s under the bound.
TEST(Engine, PastTheBoundThePausesBetweenTriesGrow) {
  Service service;
  ASSERT_EQ(service.listen(), "");
  Program run("ok", local_program);
  ASSERT_TRUE(run.connected());
  std::string error_id = fail_past_the_bound(run);
  std::vector<std::chrono::steady_clock::duration> pauses;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(run.wait_for("raise NavigationCompleted id=" + error_id + " success=1"))
        << run.log();
    const auto shown = std::chrono::steady_clock::now();
    const int loads = service_loads(run);
    ASSERT_TRUE(
        run.wait_count("CoreWebView2::Navigate " + quoted(local_service) + "\n", loads + 1, 30s))
        << run.log();
    pauses.push_back(std::chrono::steady_clock::now() - shown);
    const std::string id = std::to_string(std::stoi(error_id) + 1);
    ASSERT_TRUE(run.wait_for("NavigationStarting id=" + id + " goes on")) << run.log();
    ASSERT_EQ(run.send("fail " + id + " CANNOT_CONNECT"), "ok");
    error_id = std::to_string(std::stoi(id) + 1);
  }
  ASSERT_TRUE(run.wait_for("raise NavigationCompleted id=" + error_id + " success=1")) << run.log();
  EXPECT_EQ(run.count("CoreWebView2::NavigateToString " + quoted(retrying_error_page()) + "\n"), 3)
      << run.log();
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto first = duration_cast<milliseconds>(pauses[0]).count(),
             second = duration_cast<milliseconds>(pauses[1]).count();
  std::printf("pauses past the bound: %lld ms, %lld ms\n", static_cast<long long>(first),
              static_cast<long long>(second));
  EXPECT_GE(first, 7500);
  EXPECT_GE(second, 15500);
  EXPECT_GT(second, first + 4000);
  EXPECT_EQ(run.count("CoreWebView2::Navigate " + quoted(splash)), 4) << run.log();
  close_cleanly(run);
}

// The machine wakes while the window waits to try again: the try comes at
// once, not at the end of its pause (8 s at the least). Other power events
// change nothing.
TEST(Engine, AWakeFromSleepTriesAgainAtOnce) {
  Service service;
  ASSERT_EQ(service.listen(), "");
  Program run("ok", local_program);
  ASSERT_TRUE(run.connected());
  const std::string error_id = fail_past_the_bound(run);
  ASSERT_TRUE(run.wait_for("raise NavigationCompleted id=" + error_id + " success=1")) << run.log();
  const int loads = service_loads(run);
  HWND window = run.window();
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  PostMessageW(window, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(service_loads(run), loads) << run.log();
  const auto woke = std::chrono::steady_clock::now();
  PostMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  ASSERT_TRUE(
      run.wait_count("CoreWebView2::Navigate " + quoted(local_service) + "\n", loads + 1, 5s))
      << run.log();
  EXPECT_LT(std::chrono::steady_clock::now() - woke, 5s);
  close_cleanly(run);
}

}  // namespace
