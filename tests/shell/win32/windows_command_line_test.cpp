/*
 * Checks that a program name and arguments quoted into one Windows command line come back
 * unchanged when the line is split. The splitter is a test helper, so it is first held against
 * known examples; the later tests then build lines with the shell functions and compare the split
 * result with the input. Fixed tables cover single rules, and an exhaustive loop covers their
 * combinations.
 */
#include "shell/win32/windows_command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "windows_argv.h"

namespace {

using Argv = std::vector<std::string>;
using telva_test::split_windows_command_line;

// The test's parser is only as good as its agreement with the system's
// documented splits; the last case is CommandLineToArgvW's own "" rule.
TEST(WindowsArgvParser, SplitsDocumentedExamples) {
  struct Case {
    std::string_view line;
    Argv expected;
  };
  // Backslashes count only before a quote, where each pair gives one. Three and a quote give one
  // backslash and a literal quote; four give two, and the quote is a delimiter. The program name
  // has no such escape, so its final backslash stays single. In a"b"" c d the quote pair inside
  // the quotes gives one literal quote and also closes them, so c and d stand apart.
  const Case cases[] = {
      {R"(p "a b c" d e)", {"p", "a b c", "d", "e"}},
      {R"(p "ab\"c" "\\" d)", {"p", R"(ab"c)", R"(\)", "d"}},
      {R"(p a\\\b d"e f"g h)", {"p", R"(a\\\b)", "de fg", "h"}},
      {R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
      {R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
      {R"(p "" x)", {"p", "", "x"}},
      {"p \t a \t ", {"p", "a"}},
      {R"("C:\Program Files\x\" a)", {R"(C:\Program Files\x\)", "a"}},
      {R"(C:\dir\p.exe a)", {R"(C:\dir\p.exe)", "a"}},
      {R"(p a"b"" c d)", {"p", R"(ab")", "c", "d"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_windows_command_line(c.line), c.expected) << c.line;
}

TEST(QuoteWindowsArgument, WrapsOnlyWhenNeeded) {
  struct Case {
    std::string_view arg;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {R"(a\b\)", R"(a\b\)"},  // backslashes before no quote stay single
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      {R"(a"b)", R"("a\"b")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a b\)", R"("a b\\")"},
      {R"(a b\\)", R"("a b\\\\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::quote_windows_argument(c.arg), c.quoted) << c.arg;
}

TEST(Rundll32CommandLine, UrlComesBackAsOneLastArgument) {
  // Characters with a meaning to a command shell, such as ^, & and %PATH%, must arrive literally,
  // and an empty URL must still arrive as an argument.
  const std::string_view urls[] = {
      "https://example.com/",
      "https://example.com/a b",
      "https://example.com/\"quoted\" and \"more\"",
      "mailto:a b@example.com?subject=x\ty",
      "https://example.com/dir\\",
      "https://example.com/dir\\\\",
      "https://example.com/a\\\"b",
      "https://example.com/a\\\\\"b c\\\\",
      "https://example.com/a\"\"\"b\"\"",
      "",
      " ",
      "\"",
      "\\",
      "\\\"",
      "https://example.com/100%25?q=%22&x=^&y=|<>%PATH%",
      "https://example.com/^\"&\"^ & calc",
      "tg://resolve?domain=тест",
      "https://пример.рф/путь?q=значение#якорь 🙂",
      " https://example.com/ leading and trailing ",
      "https://example.com/line\nbreak\vtab",
  };
  for (std::string_view url : urls) {
    const auto line = shell::rundll32_command_line(url);
    ASSERT_TRUE(line.has_value()) << url;
    // The start is compared as raw text because splitting would hide quotes put around the first
    // two arguments.
    EXPECT_TRUE(line->starts_with("rundll32 url.dll,FileProtocolHandler ")) << *line;
    EXPECT_EQ(split_windows_command_line(*line),
              (Argv{"rundll32", "url.dll,FileProtocolHandler", std::string(url)}))
        << *line;
  }
}

TEST(WindowsCommandLine, ProgramAndArgumentsRoundTrip) {
  struct Case {
    std::string_view program;
    std::vector<std::string_view> args;
  };
  // A program name ending in a backslash is the odd case: unlike in an argument, that backslash
  // must not be doubled before the closing quote, or two would come back.
  const Case cases[] = {
      {"rundll32", {}},
      {"p", {"", "", "x", ""}},
      {R"(C:\Program Files\App\app.exe)", {"a b", R"(c\)"}},
      {R"(C:\Program Files\App\)", {R"(\\server\share\)", "\"\""}},
      {R"(C:\tools\p.exe)", {"-x", "--name=a\"b", "\t"}},
      {"", {"a"}},
      {"программа", {"аргумент с пробелом"}},
  };
  for (const Case& c : cases) {
    const auto line = shell::windows_command_line(c.program, c.args);
    ASSERT_TRUE(line.has_value()) << c.program;
    Argv expected{std::string(c.program)};
    for (std::string_view arg : c.args) expected.emplace_back(arg);
    EXPECT_EQ(split_windows_command_line(*line), expected) << *line;
  }
}

// Every string of up to six characters from the troublesome ones, between
// two plain arguments so that a leak into a neighbour shows too.
TEST(WindowsCommandLine, EveryShortStringOfSpecialCharactersRoundTrips) {
  constexpr std::string_view alphabet = "a \t\"\\";
  std::vector<std::string> level{""};
  std::size_t checked = 0;
  for (int length = 0; length <= 6; ++length) {
    // Each round checks all strings of one length, then extends each by every alphabet character
    // to make the next round's list: 1, 5, 25 and so on.
    std::vector<std::string> next;
    for (const std::string& arg : level) {
      // The middle view points into level, which is replaced only after the inner loop, so it
      // stays valid while the line is built.
      const std::array<std::string_view, 3> args{"x", arg, "y"};
      const auto line = shell::windows_command_line("p", args);
      ASSERT_TRUE(line.has_value());
      ASSERT_EQ(split_windows_command_line(*line), (Argv{"p", "x", arg, "y"}))
          << '[' << *line << ']';
      ++checked;
      for (char c : alphabet) next.push_back(arg + c);
    }
    level = std::move(next);
  }
  EXPECT_EQ(checked, 19531u);  // 5^0 + ... + 5^6: the loop really ran
}

TEST(WindowsCommandLine, RefusesWhatTheLineCannotCarry) {
  using namespace std::string_view_literals;
  // The splitter ends a quoted program name at the next quote and knows no escape there, so a
  // quote in the name cannot be carried, though one in an argument can.
  EXPECT_FALSE(shell::windows_command_line("a\"b", {}).has_value());
  // The sv suffix keeps the NUL. As a plain literal the text would end at "a", and the refusal
  // would not be tested.
  EXPECT_FALSE(shell::windows_command_line("a\0b"sv, {}).has_value());
  const std::array<std::string_view, 1> nul_arg{"x\0y"sv};
  EXPECT_FALSE(shell::windows_command_line("p", nul_arg).has_value());
  EXPECT_FALSE(shell::rundll32_command_line("https://example.com/\0"sv).has_value());
}

}  // namespace
