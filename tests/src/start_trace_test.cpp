/*
 * Checks the text of a trace line and the way steps reach a writer. The first test formats fixed
 * times directly with trace_line. The others install a TraceWriter as the start observer, report
 * steps through trace_step and read the temporary file back. The observer is shared by the whole
 * process, so the fixture clears it before and after each test.
 */
#include "src/start_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace telva {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(StartTrace, Line) {
  struct Case {
    std::chrono::steady_clock::duration at;
    const char* step;
    const char* detail;
    const char* want;
  };
  // 500'000 ns is 500 microseconds and prints as .000500, so the fraction keeps its leading zeros.
  // An empty detail leaves no space before the newline.
  const Case cases[] = {
      {nanoseconds(0), "main", "", "telva-trace 0.000000 main\n"},
      {seconds(1) + nanoseconds(500'000), "window.created", "",
       "telva-trace 1.000500 window.created\n"},
      // Rounded to the microsecond; the benchmark reads the seconds as a float.
      {seconds(98765) + nanoseconds(123'456'789), "probe.start", "",
       "telva-trace 98765.123457 probe.start\n"},
      // A detail follows after one space; the benchmark splits there.
      {seconds(3), "load.started", "https://music.telva.test/",
       "telva-trace 3.000000 load.started https://music.telva.test/\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(trace_line(c.at, c.step, c.detail), c.want);
  }
}

// A writer to a file of its own, and nothing installed around each test.
class StartTraceWriter : public testing::Test {
 protected:
  void SetUp() override {
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
    writer_.emplace(file_);
    set_start_observer(nullptr);
  }
  // Runs even when SetUp failed, hence the null check. The observer goes first, so that no later
  // step reaches a writer whose file is closed.
  void TearDown() override {
    set_start_observer(nullptr);
    if (file_) std::fclose(file_);
  }
  // Reads from the start each time, so a second call returns the earlier text too. Reading on to
  // the end of the file lets the next step write to the same stream.
  std::string written() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text.append(buf, n);
    return text;
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::istringstream in(written());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::FILE* file_ = nullptr;
  std::optional<TraceWriter> writer_;
};

TEST_F(StartTraceWriter, OnlyWhileInstalled) {
  trace_step("main");
  EXPECT_EQ(written(), "");

  set_start_observer(&*writer_);
  const double before =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  trace_step("load.started", "telva://app.invalid/index.html");
  const double after =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  set_start_observer(nullptr);
  trace_step("navigate");

  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 1u) << written();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      got[0], m,
      std::regex(R"(telva-trace (\d+\.\d{6}) load\.started telva://app\.invalid/index\.html)")))
      << got[0];
  // Stamped by the steady clock when the step happened (to the printed
  // microsecond).
  const double stamp = std::stod(m[1]);
  // Rounding can move the stamp by half a microsecond: 2.0000004 prints as 2.000000, just below
  // `before`.
  EXPECT_GE(stamp, before - 1e-6);
  EXPECT_LE(stamp, after + 1e-6);
}

TEST_F(StartTraceWriter, LinesFromTwoThreadsStayWhole) {
  set_start_observer(&*writer_);
  constexpr int per_thread = 500;
  auto trace = [](const char* step) {
    for (int i = 0; i < per_thread; ++i) trace_step(step, "https://music.telva.test/album/7");
  };
  std::thread a(trace, "probe.failed");
  std::thread b(trace, "load.finished");
  // Both threads must end before lines() moves the file position they share.
  a.join();
  b.join();

  const std::regex whole(
      R"(telva-trace \d+\.\d{6} (probe\.failed|load\.finished) https://music\.telva\.test/album/7)");
  const std::vector<std::string> got = lines();
  // The count catches lost lines, the pattern below mixed ones.
  EXPECT_EQ(got.size(), 2u * per_thread);
  for (const std::string& line : got) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

}  // namespace
}  // namespace telva
