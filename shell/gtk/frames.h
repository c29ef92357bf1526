#pragma once
// Embedded frames load in place. The engine asks the navigation hook for the
// navigations of every frame alike and does not say which frame navigates;
// its content blocker does know, for certain, and it reports a failed load
// for the main frame only. So a navigation the hook refuses and hands over is
// let go; a content rule stops it if, and only if, it is the main frame's
// page from another host (an address of another scheme fails by itself),
// and only that failure hands the address to the system.

#include <glib.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

namespace shell {

struct FrameGuard {
  bool ready = false;  // the content rule is in place
  struct Pending {
    std::string request_uri;  // as the engine names the navigation and its failure
    std::string hand_over;    // as the hook handed it over
    gint64 since_us;
  };
  std::vector<Pending> pending;  // hand-overs waiting for the main frame's blocked load
};

// The content rule: the main frame loads http and https documents only from
// `hosts`. Compiled into `store_dir` and added to `content` when ready.
void install_frame_guard(const std::shared_ptr<FrameGuard>& guard,
                         WebKitUserContentManager* content, const std::vector<std::string>& hosts,
                         const std::string& store_dir);

// The main-frame content rule as the engine reads it (JSON).
std::string main_frame_rule(const std::vector<std::string>& hosts);

// A refused navigation with these hand-overs: true when it may go ahead
// (then the hand-over waits for the main frame's blocked load).
bool defer_to_frame_guard(FrameGuard& guard, const std::string& request_uri,
                          const std::vector<std::string>& hand_overs);

// The main frame's load of `url` failed: true when it was a deferred one,
// whose hand-over has now been made.
bool main_frame_blocked(FrameGuard& guard, const std::string& url);

}  // namespace shell
