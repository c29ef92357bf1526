// The program takes nothing from its command line: whatever the arguments,
// a start without a display ends the same way, with the one-line report.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/child_process.h"

namespace {

// Both tests start the program through this one helper and judge it by its exit status and its two
// output streams. The first test fixes the exact wording of the report. The second takes a run
// without arguments as its yardstick and compares the other runs with it, so the wording is pinned
// in one place.
test::Outcome run_without_display(const std::vector<std::string>& args) {
  return test::run(TELVA_PROGRAM, args, {"DISPLAY", "WAYLAND_DISPLAY"});
}

TEST(Startup, NoDisplayIsReportedOnOneLine) {
  const test::Outcome o = run_without_display({});
  // Non-zero is enough here; the next test compares the exact value between runs.
  EXPECT_NE(o.status, 0);
  // The whole stream is compared, so an extra warning line on stderr fails as well.
  EXPECT_EQ(o.stderr_text, "TELVA не запустился: cannot open display\n");
  EXPECT_EQ(o.stdout_text, "");
}

TEST(Startup, ArgumentsChangeNothing) {
  const test::Outcome plain = run_without_display({});
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"--version"},
                                             {"--display=:0"},
                                             {"--gtk-debug=all"},
                                             {"https://example.com/"},
                                             {"-h", "--", "x y"},
                                             {""}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const test::Outcome o = run_without_display(args);
    EXPECT_EQ(o.status, plain.status);
    EXPECT_EQ(o.stderr_text, plain.stderr_text);
    EXPECT_EQ(o.stdout_text, plain.stdout_text);
  }
}

// The benchmark's switch: set (even empty), the start's first step comes
// before the report; unset, the report alone.
TEST(Startup, TraceOnlyWhenAsked) {
  struct Case {
    const char* value;  // null: unset
    bool traced;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"1", true}, Case{"", true}}) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("TELVA_TRACE_START", c.value, 1);
    else
      unsetenv("TELVA_TRACE_START");
    const test::Outcome o = run_without_display({});
    unsetenv("TELVA_TRACE_START");
    const std::string report = "TELVA не запустился: cannot open display\n";
    if (!c.traced) {
      EXPECT_EQ(o.stderr_text, report);
      continue;
    }
    EXPECT_TRUE(
        std::regex_match(o.stderr_text, std::regex("telva-trace \\d+\\.\\d{6} main\n" + report)))
        << o.stderr_text;
  }
}

}  // namespace
