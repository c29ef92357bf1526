// The opener's way of starting a program: the command line reaches the
// child intact, and the child gets no console.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/win32/core.h"
#include "shell/win32/process.h"
#include "shell/win32/windows_command_line.h"
#include "src/opener.h"
#include "support.h"

namespace {

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Waits for the file a detached child writes; nothing when it never comes.
std::optional<std::string> wait_for_file(const std::wstring& path) {
  for (int i = 0; i < 200; ++i) {
    // Under Wine the renamed file can show before it can be read: a written
    // log is never empty.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      std::string text = wine_test::read_file(path);
      if (!text.empty()) return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

TEST(Opener, TheUrlReachesTheChildAsOneLastArgument) {
  const std::wstring folder = wine_test::temp_folder(L"opener");
  const std::string helper = shell::narrow(wine_test::here() + L"telva_win32_helper.exe");
  const std::string urls[] = {
      "https://example.com/",
      "https://example.com/a b",
      "https://example.com/\"quoted\" and \"more\"",
      "https://example.com/dir\\",
      "https://example.com/a\\\\\"b c\\\\",
      "https://example.com/100%25?q=%22&x=^&y=|<>%PATH%",
      "https://example.com/^\"&\"^ & calc",
      "tg://resolve?domain=тест",
      "https://пример.рф/путь?q=значение#якорь 🙂",
      " leading and trailing ",
      "",
  };
  int n = 0;
  for (const std::string& url : urls) {
    const std::wstring log = folder + L"\\log" + std::to_wstring(n++);
    const std::string log_utf8 = shell::narrow(log);
    const std::vector<std::string_view> args = {"log", log_utf8, "url.dll,FileProtocolHandler",
                                                url};
    const auto line = shell::windows_command_line(helper, args);
    ASSERT_TRUE(line);
    ASSERT_EQ(shell::start_without_window(*line), 0u) << url;
    const auto written = wait_for_file(log);
    ASSERT_TRUE(written) << "the child wrote nothing for " << url;
    const std::vector<std::string> expected = {
        "console=0", helper, "log", log_utf8, "url.dll,FileProtocolHandler", url};
    EXPECT_EQ(split_nul(*written), expected);
    DeleteFileW(log.c_str());
  }
  RemoveDirectoryW(folder.c_str());
}

// The opener names the system's rundll32 itself: a program of that name in
// the working folder, which the search would find first, is not started.
TEST(Opener, TheNamedProgramRunsWhateverTheLineSays) {
  const std::wstring folder = wine_test::temp_folder(L"named");
  const std::wstring log = folder + L"\\log";
  const std::string log_utf8 = shell::narrow(log);
  const std::vector<std::string_view> args = {"log", log_utf8, "url.dll,FileProtocolHandler",
                                              "https://example.com/"};
  const auto line = shell::windows_command_line("rundll32", args);
  ASSERT_TRUE(line);
  ASSERT_EQ(shell::start_without_window(*line, wine_test::here() + L"telva_win32_helper.exe"), 0u);
  const auto written = wait_for_file(log);
  ASSERT_TRUE(written);
  const std::vector<std::string> expected = {
      "console=0",           "rundll32", "log", log_utf8, "url.dll,FileProtocolHandler",
      "https://example.com/"};
  EXPECT_EQ(split_nul(*written), expected);
  DeleteFileW(log.c_str());
  RemoveDirectoryW(folder.c_str());

  const std::wstring rundll32 = shell::system_program(L"rundll32.exe");
  EXPECT_EQ(rundll32.size() > 13 ? rundll32.substr(rundll32.size() - 13) : rundll32,
            L"\\rundll32.exe");
  EXPECT_NE(GetFileAttributesW(rundll32.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A URL scheme of the test's own, handled by the helper in its log mode, so
// that the system's rundll32 has a program to hand the URL to.
class TestScheme {
 public:
  TestScheme(const std::wstring& name, const std::wstring& command) : name_(name) {
    HKEY key = nullptr;
    ok_ = RegCreateKeyExW(HKEY_CLASSES_ROOT, (name + L"\\shell\\open\\command").c_str(), 0, nullptr,
                          0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS &&
          set(key, nullptr, command);
    if (key) RegCloseKey(key);
    key = nullptr;
    ok_ = ok_ &&
          RegOpenKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_WRITE, &key) == ERROR_SUCCESS &&
          set(key, L"URL Protocol", L"");
    if (key) RegCloseKey(key);
  }
  ~TestScheme() { RegDeleteTreeW(HKEY_CLASSES_ROOT, name_.c_str()); }
  bool ok() const { return ok_; }

 private:
  static bool set(HKEY key, const wchar_t* value, const std::wstring& data) {
    return RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  std::wstring name_;
  bool ok_ = false;
};

// The real opener, with a program named rundll32.exe in the working folder,
// where the program search would look before the system folder: the
// system's rundll32 hands the URL on, and the planted one never runs.
TEST(Opener, APlantedRundll32InTheWorkingFolderNeverRuns) {
  const std::wstring folder = wine_test::temp_folder(L"planted");
  const std::wstring helper = wine_test::here() + L"telva_win32_helper.exe";
  const std::wstring planted = folder + L"\\rundll32.exe";
  const std::wstring planted_ran = folder + L"\\planted-ran";
  const std::wstring handed = folder + L"\\handed-over";
  ASSERT_TRUE(CopyFileW(helper.c_str(), planted.c_str(), FALSE));
  const std::string handed_utf8 = shell::narrow(handed);
  const std::vector<std::string_view> handler_args = {"log", handed_utf8};
  const auto handler_line = shell::windows_command_line(shell::narrow(helper), handler_args);
  ASSERT_TRUE(handler_line);
  TestScheme scheme(L"telva-opener-test", shell::widen(*handler_line) + L" \"%1\"");
  ASSERT_TRUE(scheme.ok());

  wchar_t previous[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
  const std::string url = "telva-opener-test:planted?x=1";
  telva::open_external(url);
  SetCurrentDirectoryW(previous);

  // The handler runs only once the system's rundll32 has run.
  const auto written = wait_for_file(handed);
  EXPECT_EQ(GetFileAttributesW(planted_ran.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the planted rundll32.exe ran: " << wine_test::read_file(planted_ran);
  ASSERT_TRUE(written) << "the URL never reached the scheme's handler";
  const std::vector<std::string> args = split_nul(*written);
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.back(), url);
  DeleteFileW(handed.c_str());
  DeleteFileW(planted.c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(Opener, AProgramThatCannotStartIsReportedNotThrown) {
  EXPECT_NE(shell::start_without_window("telva-no-such-program.exe x"), 0u);
}

}  // namespace
