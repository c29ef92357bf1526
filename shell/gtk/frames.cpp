#include "shell/gtk/frames.h"

#include <algorithm>

#include "shell/gtk/core.h"
#include "shell/open_uri.h"
#include "shell/gtk/popup.h"
#include "shell/local_content.h"

namespace shell {

namespace {

// A hand-over whose load never came back blocked was a sub-frame's.
constexpr gint64 pending_us = 30 * G_USEC_PER_SEC;

// A world of the shell's own: neither the page's scripts nor its frames see
// the guard or its message handler.
constexpr const char* guard_world = "telva-shell-navigation";

// The engine's Navigation API: its navigate event is the main frame's, and
// comes before the policy check.
constexpr const char* navigation_api_feature = "NavigationAPI";

std::string js_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char esc[8];
      g_snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string navigation_guard_script(const std::vector<std::string>& hosts) {
  std::string list = "[";
  for (const std::string& host : hosts) {
    if (list.size() > 1) list += ",";
    list += js_string(host);
  }
  list += "]";
  return std::string(navigation_guard_source) + "(" + list + ", " +
         js_string(local_content_scheme) + ", " + js_string(navigation_guard_handler) + ");\n";
}

bool install_navigation_guard(WebKitSettings* settings, WebKitUserContentManager* content,
                              const std::vector<std::string>& hosts) {
  if (hosts.empty() || !set_feature(settings, navigation_api_feature, true)) return false;
  if (!webkit_user_content_manager_register_script_message_handler_in_world(
          content, navigation_guard_handler, guard_world))
    return false;
  const std::string source = navigation_guard_script(hosts);
  g_autoptr(WebKitUserScript) script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, guard_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  return true;
}

bool stop_main_frame_response(FrameGuard& guard, const std::string& uri) {
  return std::any_of(guard.pending.begin(), guard.pending.end(),
                     [&](const FrameGuard::Pending& p) { return p.request_uri == uri; });
}

bool defer_to_frame_guard(FrameGuard& guard, const std::string& request_uri,
                          const std::vector<std::string>& hand_overs) {
  // Other schemes than the web's cannot be shown by the engine: their load
  // fails at once, and only the main frame's failure is reported.
  if (hand_overs.size() != 1) return false;
  const gint64 now = g_get_monotonic_time();
  std::erase_if(guard.pending,
                [now](const FrameGuard::Pending& p) { return now - p.since_us > pending_us; });
  guard.pending.push_back({request_uri, hand_overs[0], now});
  return true;
}

bool main_frame_blocked(FrameGuard& guard, const std::string& url) {
  auto it = std::find_if(guard.pending.begin(), guard.pending.end(),
                         [&](const FrameGuard::Pending& p) { return p.request_uri == url; });
  if (it == guard.pending.end()) return false;
  std::string handed = it->hand_over;
  guard.pending.erase(it);
  open_with_system_handler(handed);
  return true;
}

}  // namespace shell
