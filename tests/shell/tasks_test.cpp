// The application's threads: a stop reaches every task at once, the end
// waits for each to return, and nothing starts once it has begun.

#include "shell/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounds with room, so they hold on a slow machine: a minute's sleep that ran
// its course would show.
TEST(TaskGroup, EndingStopsEveryTaskAndWaitsForEach) {
  struct Case {
    const char* name;
    bool by_destructor;  // else by stop_and_join
  };
  for (const Case& c : {Case{"stop_and_join", false}, Case{"destructor", true}}) {
    SCOPED_TRACE(c.name);
    std::atomic<int> returned{0};
    std::optional<shell::TaskGroup> group(std::in_place);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(group->start([&](std::stop_token stop) {
        EXPECT_FALSE(shell::sleep_unless_stopped(stop, 60s));
        // The end must wait for this too.
        std::this_thread::sleep_for(100ms);
        ++returned;
      }));
    }
    const auto start = Clock::now();
    if (c.by_destructor) {
      group.reset();
    } else {
      group->stop_and_join();
      EXPECT_FALSE(group->start([&](std::stop_token) { ++returned; }));
    }
    EXPECT_EQ(returned, 3);
    EXPECT_LT(Clock::now() - start, 10s);
  }
}

// A task that asks for another while the group ends is refused, not left
// waiting for the end that waits for it.
TEST(TaskGroup, ATaskStartingAnotherWhileTheGroupEndsIsRefused) {
  shell::TaskGroup group;
  std::atomic<bool> refused{false};
  ASSERT_TRUE(group.start([&](std::stop_token stop) {
    (void)shell::sleep_unless_stopped(stop, 60s);
    refused = !group.start([](std::stop_token) {});
  }));
  group.stop_and_join();
  EXPECT_TRUE(refused);
}

// Tasks that have ended make room for new ones all along a long run.
TEST(TaskGroup, TasksRunOneAfterAnother) {
  shell::TaskGroup group;
  std::atomic<int> ran{0};
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(group.start([&](std::stop_token) { ++ran; }));
    while (ran <= i) std::this_thread::yield();
  }
  group.stop_and_join();
  EXPECT_EQ(ran, 50);
}

TEST(SleepUnlessStopped, SleepsItsTimeUnlessStopped) {
  struct Case {
    const char* name;
    std::chrono::milliseconds duration;
    bool stopped_first;
    bool stopped_later;  // 100 ms in
    bool want;
    std::chrono::milliseconds at_least, below;
  };
  const Case cases[] = {
      {"not stopped", 200ms, false, false, true, 200ms, 60s},
      {"nothing to wait", 0ms, false, false, true, 0ms, 60s},
      {"stopped before", 60s, true, false, false, 0ms, 10s},
      {"stopped meanwhile", 60s, false, true, false, 100ms, 10s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source source;
    if (c.stopped_first) source.request_stop();
    std::jthread stopper;
    if (c.stopped_later) {
      stopper = std::jthread([&] {
        std::this_thread::sleep_for(100ms);
        source.request_stop();
      });
    }
    const auto start = Clock::now();
    EXPECT_EQ(shell::sleep_unless_stopped(source.get_token(), c.duration), c.want);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);
  }
}

}  // namespace
