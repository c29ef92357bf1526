#include "shell/gtk/frames.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(FrameGuard, OnlyAHandOverIsDeferred) {
  FrameGuard guard;
  // Refused with nothing handed over: stays refused.
  EXPECT_FALSE(defer_to_frame_guard(guard, "ftp://x.test/", {}));
  // Two hand-overs for one navigation are not a page that may load.
  EXPECT_FALSE(
      defer_to_frame_guard(guard, "https://x.test/", {"https://x.test/", "mailto:a@b.test"}));
  EXPECT_TRUE(defer_to_frame_guard(guard, "mailto:a@b.test", {"mailto:a@b.test"}));
  EXPECT_TRUE(defer_to_frame_guard(guard, "https://x.test/a%20b", {"https://x.test/a%20b"}));
  ASSERT_EQ(guard.pending.size(), 2u);
  EXPECT_FALSE(main_frame_blocked(guard, "https://other.test/"));
  EXPECT_EQ(guard.pending.size(), 2u);
}

TEST(FrameGuard, OnlyADeferredPageIsStoppedAtItsResponse) {
  FrameGuard guard;
  ASSERT_TRUE(defer_to_frame_guard(guard, "https://x.test/a%20b", {"https://x.test/a%20b"}));
  // Compared as the engine names them, never loosely.
  EXPECT_TRUE(stop_main_frame_response(guard, "https://x.test/a%20b"));
  EXPECT_FALSE(stop_main_frame_response(guard, "https://x.test/a b"));
  EXPECT_FALSE(stop_main_frame_response(guard, "https://music.telva.test/"));
  // The stopped response leaves the hand-over to the failure it causes.
  EXPECT_EQ(guard.pending.size(), 1u);
}

}  // namespace
}  // namespace shell
