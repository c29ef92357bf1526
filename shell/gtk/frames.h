#pragma once
// Embedded frames load in place. The engine asks the navigation hook for the
// navigations of every frame alike and does not say which frame navigates.
// Two things do know: the main frame's own script, which sees its document's
// navigations before the engine's policy check, and the engine's response
// check, which names the main frame's page. So the main frame's navigations
// away from its hosts are cancelled in the page and handed over from there,
// leaving the page untouched; any other refused navigation that the hook
// hands over is let go, and is stopped at its response if, and only if, it is
// the main frame's page (an address of another scheme fails by itself), and
// only that failure hands the address to the system. Both are the main
// view's own: pop-ups the engine opens from it share its scripts and content
// rules, never its signals.

#include <glib.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct FrameGuard {
  struct Pending {
    std::string request_uri;  // as the engine names the navigation and its failure
    std::string hand_over;    // as the hook handed it over
    gint64 since_us;
  };
  std::vector<Pending> pending;  // hand-overs waiting for the main frame's stopped load
};

// A refused navigation with these hand-overs: true when it may go ahead
// (then the hand-over waits for the main frame's stopped load).
bool defer_to_frame_guard(FrameGuard& guard, const std::string& request_uri,
                          const std::vector<std::string>& hand_overs);

// The main frame's page at `uri` has answered: true when it is a deferred
// navigation, which must not be shown.
bool stop_main_frame_response(FrameGuard& guard, const std::string& uri);

// The main frame's load of `url` failed: true when it was a deferred one,
// whose hand-over has now been made.
bool main_frame_blocked(FrameGuard& guard, const std::string& url);

// Ahead of both: the main frame's own navigations away from `hosts` are
// stopped in the page before the engine's policy check, which would stop the
// page's loads, and their addresses are posted to the message handler
// `navigation_guard_handler` instead. False when the engine cannot do it;
// then every navigation goes through the policy check and the response check.
inline constexpr const char* navigation_guard_handler = "telva-navigate";
bool install_navigation_guard(WebKitSettings* settings, WebKitUserContentManager* content,
                              const std::vector<std::string>& hosts);

// navigation_guard.js, compiled in: a function of the hosts, the
// local-content scheme and the handler's name.
extern const std::string_view navigation_guard_source;

// The guard's script, ready to run: the hosts are given as data.
std::string navigation_guard_script(const std::vector<std::string>& hosts);

}  // namespace shell
