/*
 * Tests the fallback of choose_dpi_awareness against imitated systems. The callback stands in for
 * the system call: it records each level asked for and grants those in the case's set, so the
 * result and the order of attempts are checked without changing the test process.
 */
#include "shell/win32/dpi_awareness.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace shell {
namespace {

// What each kind of system grants, and what the process must end with.
struct Case {
  const char* system;
  std::set<DpiAwareness> granted;
  // Empty when every request was refused.
  std::optional<DpiAwareness> ends_with;
  // Asking ends at the first grant: with per_monitor and system granted, the list stops at
  // per_monitor and system is never tried.
  std::vector<DpiAwareness> asked;
};

TEST(DpiAwareness, TheBestTheSystemGrantsInTheDocumentedOrder) {
  using enum DpiAwareness;
  const Case cases[] = {
      {"Windows 10 1703 and later",
       {per_monitor_v2, per_monitor, system},
       per_monitor_v2,
       {per_monitor_v2}},
      {"Windows 10 before 1703", {per_monitor, system}, per_monitor, {per_monitor_v2, per_monitor}},
      {"system awareness only", {system}, system, {per_monitor_v2, per_monitor, system}},
      {"set already (a manifest)", {}, std::nullopt, {per_monitor_v2, per_monitor, system}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    std::vector<DpiAwareness> asked;
    const auto chosen = choose_dpi_awareness([&](DpiAwareness a) {
      asked.push_back(a);
      return c.granted.count(a) > 0;
    });
    EXPECT_EQ(chosen, c.ends_with);
    EXPECT_EQ(asked, c.asked);
  }
}

}  // namespace
}  // namespace shell
