#include "shell/gtk/frames.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(FrameGuard, MainFrameRuleBlocksAllButTheGivenHosts) {
  EXPECT_EQ(main_frame_rule({"music.telva.test"}),
            R"([{"trigger":{"url-filter":"^https?://","resource-type":["document"],)"
            R"("load-context":["top-frame"]},"action":{"type":"block"}},)"
            R"({"trigger":{"url-filter":"^https?://music\\.telva\\.test[:/]",)"
            R"("resource-type":["document"],"load-context":["top-frame"]},)"
            R"("action":{"type":"ignore-previous-rules"}}])");
  // Anything but letters, digits and dashes is matched literally, never as
  // regular-expression syntax.
  const std::string v6 = main_frame_rule({"[::1]"});
  EXPECT_NE(v6.find(R"(^https?://\\[\\:\\:1\\][:/])"), std::string::npos) << v6;
}

TEST(FrameGuard, OnlyAHandOverIsDeferred) {
  FrameGuard guard;
  // Before the rule is in place nothing is deferred.
  EXPECT_FALSE(defer_to_frame_guard(guard, "https://x.test/", {"https://x.test/"}));
  guard.ready = true;
  // Refused with nothing handed over: stays refused.
  EXPECT_FALSE(defer_to_frame_guard(guard, "ftp://x.test/", {}));
  EXPECT_TRUE(defer_to_frame_guard(guard, "mailto:a@b.test", {"mailto:a@b.test"}));
  EXPECT_TRUE(defer_to_frame_guard(guard, "https://x.test/a%20b", {"https://x.test/a%20b"}));
  ASSERT_EQ(guard.pending.size(), 2u);
  EXPECT_FALSE(main_frame_blocked(guard, "https://other.test/"));
  EXPECT_EQ(guard.pending.size(), 2u);
}

}  // namespace
}  // namespace shell
