// The opener's way of starting a program: the command line reaches the
// child intact, and the child gets no console.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/win32/core.h"
#include "shell/win32/process.h"
#include "shell/windows_command_line.h"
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
    const std::vector<std::string_view> args = {"log", log_utf8, "url.dll,FileProtocolHandler", url};
    const auto line = shell::windows_command_line(helper, args);
    ASSERT_TRUE(line);
    ASSERT_EQ(shell::start_without_window(*line), 0u) << url;
    const auto written = wait_for_file(log);
    ASSERT_TRUE(written) << "the child wrote nothing for " << url;
    const std::vector<std::string> expected = {"console=0", helper, "log", log_utf8,
                                               "url.dll,FileProtocolHandler", url};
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
  const std::vector<std::string_view> args = {"log", log_utf8, "url.dll,FileProtocolHandler", "https://example.com/"};
  const auto line = shell::windows_command_line("rundll32", args);
  ASSERT_TRUE(line);
  ASSERT_EQ(shell::start_without_window(*line, wine_test::here() + L"telva_win32_helper.exe"), 0u);
  const auto written = wait_for_file(log);
  ASSERT_TRUE(written);
  const std::vector<std::string> expected = {"console=0", "rundll32", "log", log_utf8,
                                             "url.dll,FileProtocolHandler", "https://example.com/"};
  EXPECT_EQ(split_nul(*written), expected);
  DeleteFileW(log.c_str());
  RemoveDirectoryW(folder.c_str());

  const std::wstring rundll32 = shell::system_program(L"rundll32.exe");
  EXPECT_EQ(rundll32.size() > 13 ? rundll32.substr(rundll32.size() - 13) : rundll32, L"\\rundll32.exe");
  EXPECT_NE(GetFileAttributesW(rundll32.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Opener, AProgramThatCannotStartIsReportedNotThrown) {
  EXPECT_NE(shell::start_without_window("telva-no-such-program.exe x"), 0u);
}

}  // namespace
