// The setup program under Wine, as a user or a deployment tool runs it: the
// files, shortcuts and registry values a silent install leaves, the WebView2
// runtime's bootstrapper fetched through stand-ins for curl.exe and
// Microsoft's bootstrapper, an upgrade over a running copy, and the
// uninstaller. The packages come from prepare.sh, signed as for a release.

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/plugins.h"
#include "shell/win32/core.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::wstring version = shell::widen(TELVA_SETUP_VERSION);
const std::wstring raised_version = shell::widen(TELVA_SETUP_RAISED_VERSION);
// Relative to HKEY_CURRENT_USER, as the install is per user.
constexpr wchar_t uninstall_key[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.telva.desktop";
// Lacks the leading Software part, which differs between the two scopes and is added by
// runtime_key.
constexpr wchar_t runtime_client[] =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t bootstrapper_url[] = L"https://go.microsoft.com/fwlink/p/?LinkId=2124703";
constexpr wchar_t a_runtime_version[] = L"131.0.2903.86";

// Gives an empty string on failure. The shell API leaves the freeing to the caller whether or not
// it succeeds, so CoTaskMemFree runs on both paths.
std::wstring known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = path;
  CoTaskMemFree(path);
  return out;
}

std::wstring install_dir() {
  return known_folder(FOLDERID_LocalAppData) + L"\\Programs\\TELVA";
}
std::wstring installed_program() {
  return install_dir() + L"\\telva.exe";
}
std::wstring start_menu_shortcut() {
  return known_folder(FOLDERID_Programs) + L"\\TELVA.lnk";
}
std::wstring desktop_shortcut() {
  return known_folder(FOLDERID_Desktop) + L"\\TELVA.lnk";
}
std::wstring data_folder() {
  return known_folder(FOLDERID_LocalAppData) + L"\\com.telva.desktop";
}

// Relies on here() ending in a backslash, and ends in one itself, so callers append names
// directly.
std::wstring packages() {
  return wine_test::here() + L"packages\\";
}
std::wstring setup_program() {
  return packages() + L"current\\TELVA-" + version + L"-windows-x64-setup.exe";
}
std::wstring raised_setup_program() {
  return packages() + L"raised\\TELVA-" + raised_version + L"-windows-x64-setup.exe";
}
// What went into each setup program.
std::wstring payload() {
  return packages() + L"current\\package\\program\\TELVA-" + version + L"-windows-x64\\";
}
std::wstring raised_payload() {
  return packages() + L"raised\\package\\program\\TELVA-" + raised_version + L"-windows-x64\\";
}

// True for folders as well as files; a path whose attributes cannot be read counts as absent.
bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// An empty first file counts as a mismatch, so two files that both read as empty do not pass as
// equal.
bool same_bytes(const std::wstring& a, const std::wstring& b) {
  const std::string x = wine_test::read_file(a);
  return !x.empty() && x == wine_test::read_file(b);
}

// Lists one level, files and folders alike. A folder that cannot be opened gives an empty set
// rather than an exception, and the comparison in the test then shows what is missing.
std::set<std::wstring> folder_entries(const std::wstring& folder) {
  std::set<std::wstring> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(folder), ec))
    names.insert(e.path().filename().wstring());
  return names;
}

// Tests the condition at least once, then about every 100 ms. The clock is checked after a failed
// test, so time spent inside the condition counts, and a condition that comes true during the last
// sleep still succeeds.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// Asks for the size first, then for the data. A missing value and one of another type both give
// nullopt.
std::optional<std::wstring> reg_string(HKEY root, const std::wstring& key, const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // The size is in bytes and includes the terminator: "1.2" reports 8, which makes 4 characters,
  // cut back to 3 here so that comparisons with plain strings hold.
  value.resize(wcslen(value.c_str()));
  return value;
}

// A missing value or another type gives nullopt, which compares unequal to any number a test
// expects.
std::optional<DWORD> reg_dword(HKEY root, const std::wstring& key, const wchar_t* name) {
  DWORD value = 0, size = sizeof(value);
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

bool key_exists(HKEY root, const std::wstring& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// Where the runtime's version is registered: for this user, or per machine
// (the 32-bit view of 64-bit Windows).
enum class Scope { user, machine };

std::pair<HKEY, std::wstring> runtime_key(Scope scope) {
  if (scope == Scope::user)
    return {HKEY_CURRENT_USER, std::wstring(L"Software\\") + runtime_client};
  return {HKEY_LOCAL_MACHINE, std::wstring(L"SOFTWARE\\WOW6432Node\\") + runtime_client};
}

// The byte count includes the terminator, so an empty version is stored as 2 bytes. A failed
// assertion returns from this helper alone; the calling test goes on with the failure recorded.
void register_runtime(Scope scope, const std::wstring& pv) {
  const auto [root, key] = runtime_key(scope);
  ASSERT_EQ(RegSetKeyValueW(root, key.c_str(), L"pv", REG_SZ, pv.c_str(),
                            static_cast<DWORD>((pv.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// Clears both scopes, since a version left in either could make setup skip the fetch. The results
// are ignored because the keys are often absent.
void unregister_runtime() {
  for (Scope scope : {Scope::user, Scope::machine}) {
    const auto [root, key] = runtime_key(scope);
    RegDeleteTreeW(root, key.c_str());
  }
}

struct Shortcut {
  std::wstring target;
  std::wstring working_dir;
};

// Loads the .lnk file through the shell's COM objects. If any step fails, the interfaces obtained
// so far are released and the result is nullopt.
std::optional<Shortcut> read_shortcut(const std::wstring& path) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::optional<Shortcut> out;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
        wchar_t target[MAX_PATH] = {}, dir[MAX_PATH] = {};
        // SLGP_RAWPATH returns the target as stored, without expanding environment variables.
        if (SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
            SUCCEEDED(link->GetWorkingDirectory(dir, MAX_PATH)))
          out = Shortcut{target, dir};
      }
      file->Release();
    }
    link->Release();
  }
  // Each successful initialization, including one that finds COM already initialized, needs its
  // own CoUninitialize; a failed one must have none.
  if (SUCCEEDED(init)) CoUninitialize();
  return out;
}

// An empty result means that no exit code was obtained, which the tests report as a program that
// did not end. The limit is 120 seconds.
std::optional<DWORD> run_quietly(const std::wstring& command_line) {
  return wine_test::run(shell::narrow(command_line), {}, 120s);
}

// The quotes keep a program path with spaces in one piece; `args` is appended as it stands, so it
// may hold several switches, such as "/S /DESKTOP".
std::optional<DWORD> run_setup(const std::wstring& program, const std::wstring& args = L"/S") {
  return run_quietly(L"\"" + program + L"\" " + args);
}

// A visible window titled "Error" of process `pid`: the program's
// missing-runtime dialog, as far as the program gets under Wine.
HWND find_error_dialog(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found = nullptr;
  } search{pid};
  // The callback is a plain function pointer and cannot capture, so the search state travels
  // through the LPARAM. Returning FALSE stops the enumeration at the first match.
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        // A longer title is cut to 63 characters, which still cannot equal "Error".
        wchar_t title[64] = {};
        GetWindowTextW(hwnd, title, 64);
        if (owner != s->pid || !IsWindowVisible(hwnd) || std::wstring(title) != L"Error")
          return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A process that is ended when the test leaves, whatever happened.
struct Copy {
  // Takes over the process handle, which the destructor closes.
  explicit Copy(wine_test::Started p) : process(p) {}
  // A second owner would close the same handle twice.
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;
  ~Copy() {
    if (!process.process) return;
    TerminateProcess(process.process, 99);
    CloseHandle(process.process);
  }
  // A zero time-out makes this a look at the current state, not a wait.
  bool ended() const { return WaitForSingleObject(process.process, 0) == WAIT_OBJECT_0; }

  wine_test::Started process;
};

// The installed program, started as its shortcut does and shown as far as
// Wine allows: the runtime is never there, so it waits in its dialog while
// holding its single-instance objects.
std::unique_ptr<Copy> start_installed_copy() {
  // The runtime must be unregistered before this call, because the dialog is the sign that the
  // program is up.
  auto started =
      wine_test::start(shell::narrow(L"\"" + installed_program() + L"\""), install_dir());
  if (!started) return nullptr;
  // Owned from here on, so if the dialog does not appear within 30 seconds the return below also
  // ends the process.
  auto copy = std::make_unique<Copy>(*started);
  if (!eventually([&] { return find_error_dialog(started->pid) != nullptr; }, 30s)) return nullptr;
  return copy;
}

std::wstring system_folder() {
  wchar_t path[MAX_PATH];
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  return std::wstring(path, n);
}

// Works on the real profile and registry of the account that runs the tests: an installed program
// and its data folder are deleted. Errors are ignored, since on a clean account there is nothing
// to remove.
void remove_everything() {
  std::error_code ec;
  fs::remove_all(fs::path(install_dir()), ec);
  fs::remove_all(fs::path(data_folder()), ec);
  DeleteFileW(start_menu_shortcut().c_str());
  DeleteFileW(desktop_shortcut().c_str());
  RegDeleteTreeW(HKEY_CURRENT_USER, uninstall_key);
  unregister_runtime();
}

// Cleans before each test as well as after it, so that leftovers of an aborted run do not reach
// the next one.
class Setup : public testing::Test {
 protected:
  void SetUp() override { remove_everything(); }
  void TearDown() override { remove_everything(); }

  // The runtime is there, so that setup fetches nothing.
  static void install(const std::wstring& args = L"/S") {
    // Registered again on each call, so this also holds after unregister_runtime. The assertions
    // below return from install alone, not from the test that called it.
    register_runtime(Scope::user, a_runtime_version);
    const auto code = run_setup(setup_program(), args);
    ASSERT_TRUE(code) << "setup did not end";
    ASSERT_EQ(*code, 0u);
  }
};

TEST_F(Setup, SilentInstallPutsTheProgramShortcutAndUninstallEntryInPlace) {
  install();

  // Compares the whole set, so a stray extra file fails the test as much as a missing one.
  EXPECT_EQ(folder_entries(install_dir()),
            (std::set<std::wstring>{L"telva.exe", L"WebView2Loader.dll", L"uninstall.exe"}));
  EXPECT_TRUE(same_bytes(installed_program(), payload() + L"telva.exe"));
  EXPECT_TRUE(
      same_bytes(install_dir() + L"\\WebView2Loader.dll", payload() + L"WebView2Loader.dll"));

  const auto shortcut = read_shortcut(start_menu_shortcut());
  ASSERT_TRUE(shortcut) << "no Start-menu shortcut";
  EXPECT_EQ(shortcut->target, installed_program());
  EXPECT_EQ(shortcut->working_dir, install_dir());
  EXPECT_FALSE(exists(desktop_shortcut())) << "a desktop shortcut nobody asked for";

  const std::wstring dir = install_dir();
  const std::pair<const wchar_t*, std::wstring> strings[] = {
      {L"DisplayName", L"TELVA"},
      {L"DisplayVersion", version},
      {L"DisplayIcon", dir + L"\\telva.exe,0"},
      {L"Publisher", L"TELVA"},
      {L"InstallLocation", dir},
      {L"UninstallString", L"\"" + dir + L"\\uninstall.exe\""},
      {L"QuietUninstallString", L"\"" + dir + L"\\uninstall.exe\" /S"},
  };
  for (const auto& [name, expected] : strings)
    EXPECT_EQ(reg_string(HKEY_CURRENT_USER, uninstall_key, name).value_or(L"<none>"), expected)
        << shell::narrow(name);
  EXPECT_EQ(reg_dword(HKEY_CURRENT_USER, uninstall_key, L"NoModify"), 1u);
  EXPECT_EQ(reg_dword(HKEY_CURRENT_USER, uninstall_key, L"NoRepair"), 1u);
  uintmax_t total = 0;
  for (const auto& e : fs::directory_iterator(fs::path(dir))) total += e.file_size();
  const auto size_kb = reg_dword(HKEY_CURRENT_USER, uninstall_key, L"EstimatedSize");
  ASSERT_TRUE(size_kb);
  // The entry is in units of 1024 bytes, and rounding either way is accepted: for 1,536,100 bytes,
  // about 1500.1, both 1500 and 1501 pass.
  EXPECT_NEAR(static_cast<double>(*size_kb), static_cast<double>(total) / 1024, 1.0);

  // The installed program starts from its shortcut's target.
  unregister_runtime();
  // install() registered a runtime version; with that gone, the dialog that start_installed_copy
  // waits for can appear.
  auto copy = start_installed_copy();
  ASSERT_TRUE(copy) << "the installed program showed no missing-runtime dialog";
}

TEST_F(Setup, DesktopShortcutOnlyWhenAskedForAndKeptOnUpgrade) {
  struct Case {
    const char* what;
    std::vector<std::wstring> runs;
    bool desktop;
  };
  const Case cases[] = {
      {"plain", {L"/S"}, false},
      {"asked for", {L"/S /DESKTOP"}, true},
      {"asked for, then an upgrade that does not ask", {L"/S /DESKTOP", L"/S"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture cleans once per test, not per case; without this a desktop shortcut from one
    // case would show up in the next.
    remove_everything();
    // Each entry is a full setup run, so the last case installs twice over the same folder.
    for (const std::wstring& args : c.runs) install(args);
    const auto shortcut = read_shortcut(desktop_shortcut());
    EXPECT_EQ(shortcut.has_value(), c.desktop);
    if (shortcut) {
      EXPECT_EQ(shortcut->target, installed_program());
    }
  }
}

// What a stand-in recorded: one entry a start, its own path first.
std::vector<std::vector<std::wstring>> recorded_starts(const std::wstring& log) {
  // Collects lines until a blank one closes the entry: "a", "--fail", "" gives one start of two
  // strings. Lines after the last blank one are dropped, so a start counts once its record is
  // complete.
  std::vector<std::vector<std::wstring>> starts;
  std::vector<std::wstring> current;
  const std::wstring text = shell::widen(wine_test::read_file(log));
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find(L'\n', at);
    // Without a final newline `end` is npos; substr then takes the rest of the text, and the next
    // line ends the loop.
    const std::wstring line = text.substr(at, end - at);
    at = end == std::wstring::npos ? text.size() : end + 1;
    if (line.empty()) {
      starts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  return starts;
}

// Ignores case, as Windows file names do, but does not resolve short names or relative parts.
bool same_path(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The value after `option` in a recorded start, if the option is there.
std::optional<std::wstring> option_value(const std::vector<std::wstring>& start,
                                         const std::wstring& option) {
  // Starts at 1 to pass over the program's own path, and stops one short of the end, so an option
  // without a value after it gives nullopt.
  for (size_t i = 1; i + 1 < start.size(); ++i)
    if (start[i] == option) return start[i + 1];
  return std::nullopt;
}

bool has_flag(const std::vector<std::wstring>& start, const std::wstring& flag) {
  for (size_t i = 1; i < start.size(); ++i)
    if (start[i] == flag) return true;
  return false;
}

// curl.exe in the system folder, where setup looks for it, and the
// bootstrapper that it "downloads"; both record their starts.
class Runtime : public Setup {
 protected:
  void SetUp() override {
    Setup::SetUp();
    logs_ = wine_test::temp_folder(L"standins");
    curl_ = system_folder() + L"\\curl.exe";
    // FALSE lets the copy replace a curl.exe that is already there, such as one left by an aborted
    // run.
    ASSERT_TRUE(CopyFileW((wine_test::here() + L"standin_curl.exe").c_str(), curl_.c_str(), FALSE));
    SetEnvironmentVariableW(L"TELVA_STANDIN_BOOTSTRAPPER",
                            (wine_test::here() + L"standin_bootstrapper.exe").c_str());
    SetEnvironmentVariableW(L"TELVA_STANDIN_CURL_LOG", curl_log().c_str());
    SetEnvironmentVariableW(L"TELVA_STANDIN_BOOTSTRAPPER_LOG", bootstrapper_log().c_str());
  }
  void TearDown() override {
    // Includes the two exit codes that the test body sets, so they do not leak into later tests. A
    // null value removes the variable.
    for (const wchar_t* name : {L"TELVA_STANDIN_BOOTSTRAPPER", L"TELVA_STANDIN_CURL_LOG",
                                L"TELVA_STANDIN_BOOTSTRAPPER_LOG", L"TELVA_STANDIN_CURL_EXIT",
                                L"TELVA_STANDIN_BOOTSTRAPPER_EXIT"})
      SetEnvironmentVariableW(name, nullptr);
    DeleteFileW(curl_.c_str());
    std::error_code ec;
    fs::remove_all(fs::path(logs_), ec);
    Setup::TearDown();
  }
  std::wstring curl_log() const { return logs_ + L"\\curl.txt"; }
  std::wstring bootstrapper_log() const { return logs_ + L"\\bootstrapper.txt"; }

  std::wstring logs_;
  std::wstring curl_;
};

TEST_F(Runtime, MissingIsFetchedFromMicrosoftAndInstalledSilently) {
  struct Registered {
    Scope scope;
    const wchar_t* pv;
  };
  struct Case {
    const char* what;
    std::optional<Registered> registered;
    const wchar_t* curl_exit;
    const wchar_t* bootstrapper_exit;
    bool fetched;
    bool bootstrapped;
  };
  // The last two flags say whether curl and the bootstrapper must have been started. With curl's
  // exit code 22, one fetch is expected and no bootstrapper start, while setup itself still
  // returns 0.
  const Case cases[] = {
      {"not registered", std::nullopt, L"0", L"0", true, true},
      {"version 0.0.0.0 for this user", Registered{Scope::user, L"0.0.0.0"}, L"0", L"0", true,
       true},
      {"empty version per machine", Registered{Scope::machine, L""}, L"0", L"0", true, true},
      {"installed for this user", Registered{Scope::user, a_runtime_version}, L"0", L"0", false,
       false},
      {"installed per machine", Registered{Scope::machine, a_runtime_version}, L"0", L"0", false,
       false},
      // Both failures end in a sentence and a finished install; the program
      // then shows its dialog.
      {"the download fails", std::nullopt, L"22", L"0", true, false},
      {"the runtime's install fails", std::nullopt, L"0", L"1", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    remove_everything();
    // Both logs start out absent in each case, so the counts below, 0 or 1, belong to this run
    // alone.
    DeleteFileW(curl_log().c_str());
    DeleteFileW(bootstrapper_log().c_str());
    if (c.registered) register_runtime(c.registered->scope, c.registered->pv);
    SetEnvironmentVariableW(L"TELVA_STANDIN_CURL_EXIT", c.curl_exit);
    SetEnvironmentVariableW(L"TELVA_STANDIN_BOOTSTRAPPER_EXIT", c.bootstrapper_exit);

    const auto code = run_setup(setup_program());
    ASSERT_TRUE(code) << "setup did not end";
    EXPECT_EQ(*code, 0u);
    EXPECT_TRUE(exists(installed_program()));

    const auto fetches = recorded_starts(curl_log());
    const auto bootstraps = recorded_starts(bootstrapper_log());
    // Fatal, because the code below indexes the first entry.
    ASSERT_EQ(fetches.size(), c.fetched ? 1u : 0u);
    ASSERT_EQ(bootstraps.size(), c.bootstrapped ? 1u : 0u);
    if (!c.fetched) continue;

    const auto& fetch = fetches[0];
    EXPECT_TRUE(same_path(fetch[0], curl_)) << shell::narrow(fetch[0]);
    EXPECT_EQ(fetch.back(), bootstrapper_url);
    // The equals sign permits https and nothing else, and curl applies that to the redirects that
    // --location follows too.
    EXPECT_EQ(option_value(fetch, L"--proto"), L"=https");
    // With --fail an HTTP error gives a non-zero exit code instead of an error page saved as the
    // program.
    for (const wchar_t* flag : {L"--fail", L"--location"})
      EXPECT_TRUE(has_flag(fetch, flag)) << shell::narrow(flag);
    const auto output = option_value(fetch, L"--output");
    ASSERT_TRUE(output);
    EXPECT_FALSE(exists(*output)) << "the bootstrapper was left behind";
    if (!c.bootstrapped) continue;

    const auto& bootstrap = bootstraps[0];
    // The file that ran must be the one curl was told to write, not another copy.
    EXPECT_TRUE(same_path(bootstrap[0], *output)) << shell::narrow(bootstrap[0]);
    // Skips the recorded path, then compares the arguments exactly, order included.
    EXPECT_EQ(std::vector<std::wstring>(bootstrap.begin() + 1, bootstrap.end()),
              (std::vector<std::wstring>{L"/silent", L"/install"}));
  }
}

TEST_F(Setup, UpgradeClosesTheRunningCopyAndReplacesTheProgram) {
  install();
  // The newer build's program differs: the raised one is not signed.
  ASSERT_FALSE(same_bytes(payload() + L"telva.exe", raised_payload() + L"telva.exe"));
  // Needed for the dialog that shows the copy is running; the version is registered again before
  // the upgrade so that setup has nothing to fetch.
  unregister_runtime();
  auto copy = start_installed_copy();
  ASSERT_TRUE(copy) << "the installed program did not start";

  register_runtime(Scope::user, a_runtime_version);
  const auto code = run_setup(raised_setup_program());
  ASSERT_TRUE(code) << "setup did not end";
  EXPECT_EQ(*code, 0u);
  // Checked without waiting: the copy must have ended by the time setup returns.
  EXPECT_TRUE(copy->ended()) << "the running copy was not closed";
  EXPECT_TRUE(same_bytes(installed_program(), raised_payload() + L"telva.exe"));
  EXPECT_EQ(reg_string(HKEY_CURRENT_USER, uninstall_key, L"DisplayVersion"), raised_version);
  const auto shortcut = read_shortcut(start_menu_shortcut());
  ASSERT_TRUE(shortcut);
  EXPECT_EQ(shortcut->target, installed_program());
}

// A copy that holds the single-instance objects but has no window that
// could close: a silent upgrade gives up after its deadline and leaves the
// installed program as it was.
TEST_F(Setup, UpgradeStopsWhenTheRunningCopyDoesNotClose) {
  install();
  // The test process itself plays the running copy: it takes the single-instance objects under the
  // program's identifier but opens no window.
  auto core = std::make_shared<shell::AppCore>();
  core->context.identifier = "com.telva.desktop";
  shell::App app(core);
  auto plugin =
      shell::single_instance_plugin([](shell::App&, std::vector<std::string>, std::string) {});
  ASSERT_TRUE(plugin->initialize(app).ok());

  const auto code = run_setup(raised_setup_program());
  // Released before the assertions, since a fatal one would leave the test with the objects still
  // held and disturb later tests.
  plugin->cleanup(app);
  ASSERT_TRUE(code) << "setup did not end";
  EXPECT_NE(*code, 0u);
  // Both the file and the registered version must be the old ones, so a half-done upgrade fails
  // too.
  EXPECT_TRUE(same_bytes(installed_program(), payload() + L"telva.exe"));
  EXPECT_EQ(reg_string(HKEY_CURRENT_USER, uninstall_key, L"DisplayVersion"), version);
}

// Needs both the folder and the registry entry gone, as the uninstaller need not remove them at
// the same moment.
bool uninstalled() {
  return !exists(install_dir()) && !key_exists(HKEY_CURRENT_USER, uninstall_key);
}

// The folder must not exist yet: SHCreateDirectoryExW creates missing parents but reports an
// existing folder as an error, which fails the assertion.
void make_user_data() {
  ASSERT_EQ(SHCreateDirectoryExW(nullptr, (data_folder() + L"\\EBWebView").c_str(), nullptr),
            ERROR_SUCCESS);
  HANDLE f = CreateFileW((data_folder() + L"\\EBWebView\\Local State").c_str(), GENERIC_WRITE, 0,
                         nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // Opened without sharing, so the file could not be deleted while this handle stayed open.
  CloseHandle(f);
}

// The uninstaller copies itself away and returns at once; the copy works on.
TEST_F(Setup, SilentUninstallClosesTheCopyAndLeavesOnlyTheUserData) {
  install(L"/S /DESKTOP");
  make_user_data();
  unregister_runtime();
  auto copy = start_installed_copy();
  ASSERT_TRUE(copy) << "the installed program did not start";

  // Runs the command exactly as registered, which also tests its quoting and its silent switch.
  const auto quiet = reg_string(HKEY_CURRENT_USER, uninstall_key, L"QuietUninstallString");
  ASSERT_TRUE(quiet);
  ASSERT_EQ(run_quietly(*quiet), 0u);
  ASSERT_TRUE(eventually(uninstalled, 60s)) << "the program or its uninstall entry is still there";

  EXPECT_TRUE(copy->ended());
  EXPECT_FALSE(exists(start_menu_shortcut()));
  EXPECT_FALSE(exists(desktop_shortcut()));
  EXPECT_TRUE(exists(data_folder() + L"\\EBWebView\\Local State"));
}

HWND find_window_titled(const std::wstring& title) {
  return FindWindowW(nullptr, title.c_str());
}

// Matches class and text exactly. EnumChildWindows also visits nested children, so a control
// inside a page of the window is found.
HWND find_child(HWND parent, const std::wstring& cls, const std::wstring& text) {
  struct Search {
    const std::wstring& cls;
    const std::wstring& text;
    HWND found = nullptr;
  } search{cls, text};
  EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t cls[64] = {}, text[256] = {};
        GetClassNameW(hwnd, cls, 64);
        GetWindowTextW(hwnd, text, 256);
        if (s->cls != cls || s->text != text) return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The interactive uninstaller, driven as a user would: only a ticked
// "Also remove my data" takes the data folder along.
TEST_F(Setup, InteractiveUninstallRemovesTheDataOnlyWhenTicked) {
  for (const bool tick : {false, true}) {
    SCOPED_TRACE(tick ? "ticked" : "not ticked");
    // Each round starts from nothing, so the data folder is new and the second round does not
    // depend on the first.
    remove_everything();
    install();
    make_user_data();
    const auto command = reg_string(HKEY_CURRENT_USER, uninstall_key, L"UninstallString");
    ASSERT_TRUE(command);
    ASSERT_EQ(run_quietly(*command), 0u);

    HWND window = nullptr;
    HWND box = nullptr;
    ASSERT_TRUE(eventually(
        [&] {
          // Both handles are looked up again on each try, since the window can exist before its
          // controls do.
          window = find_window_titled(L"TELVA Uninstall");
          box = window ? find_child(window, L"Button", L"Also remove my data") : nullptr;
          return box != nullptr;
        },
        30s))
        << "no uninstaller window with the data box";
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED)
        << "ticked before the user ticked it";
    if (tick) {
      // SendMessageW returns after the click has been handled, so the next line reads the new
      // state.
      SendMessageW(box, BM_CLICK, 0, 0);
      ASSERT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // Opened while the window still exists, because its process id cannot be had from it
    // afterwards; SYNCHRONIZE is enough for waiting.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    // Posted rather than sent, so the test does not block while the uninstaller handles the click.
    PostMessageW(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);

    EXPECT_TRUE(eventually(uninstalled, 60s))
        << "the program or its uninstall entry is still there";
    if (tick) {
      // Has its own wait, since the data folder may go later than the program and its entry.
      EXPECT_TRUE(eventually([] { return !exists(data_folder()); }, 30s))
          << "the data folder is still there";
    } else {
      EXPECT_TRUE(exists(data_folder() + L"\\EBWebView\\Local State"));
    }
    // The finished uninstaller waits for its Close button.
    EXPECT_TRUE(eventually(
        [&] {
          // Posted again on each try, because a click that comes before the button is ready has no
          // effect. The 500 ms wait gives the process time to end.
          PostMessageW(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
          return WaitForSingleObject(process, 500) == WAIT_OBJECT_0;
        },
        30s))
        << "the uninstaller did not close";
    CloseHandle(process);
  }
}

}  // namespace
