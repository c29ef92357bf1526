#include "shell/gtk/frames.h"

#include <algorithm>

#include "shell/gtk/core.h"
#include "shell/gtk/open_uri_capture.h"

namespace shell {

namespace {

// A hand-over whose load never came back blocked was a sub-frame's.
constexpr gint64 pending_us = 30 * G_USEC_PER_SEC;

std::string regex_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) out += "\\\\";
    out += c;
  }
  return out;
}

struct Install {
  std::shared_ptr<FrameGuard> guard;
  GRef<WebKitUserContentManager> content;
};

void on_saved(GObject* store, GAsyncResult* result, gpointer data) {
  auto* install = static_cast<Install*>(data);
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (filter) {
    webkit_user_content_manager_add_filter(install->content.get(), filter);
    webkit_user_content_filter_unref(filter);
    install->guard->ready = true;
  }
  // Without the rule every refused navigation stays refused, for all frames.
  g_clear_error(&error);
  delete install;
}

}  // namespace

std::string main_frame_rule(const std::vector<std::string>& hosts) {
  std::string json =
      R"([{"trigger":{"url-filter":"^https?://","resource-type":["document"],)"
      R"("load-context":["top-frame"]},"action":{"type":"block"}})";
  for (const std::string& host : hosts) {
    json += R"(,{"trigger":{"url-filter":"^https?://)" + regex_escape(host) +
            R"([:/]","resource-type":["document"],"load-context":["top-frame"]},)"
            R"("action":{"type":"ignore-previous-rules"}})";
  }
  return json + "]";
}

void install_frame_guard(const std::shared_ptr<FrameGuard>& guard,
                         WebKitUserContentManager* content, const std::vector<std::string>& hosts,
                         const std::string& store_dir) {
  if (hosts.empty() || store_dir.empty()) return;
  GRef<WebKitUserContentFilterStore> store(webkit_user_content_filter_store_new(store_dir.c_str()));
  const std::string rule = main_frame_rule(hosts);
  GBytes* bytes = g_bytes_new(rule.data(), rule.size());
  g_object_ref(content);
  webkit_user_content_filter_store_save(store.get(), "main-frame", bytes, nullptr, on_saved,
                                        new Install{guard, GRef<WebKitUserContentManager>(content)});
  g_bytes_unref(bytes);
}

bool defer_to_frame_guard(FrameGuard& guard, const std::string& request_uri,
                          const std::vector<std::string>& hand_overs) {
  // Other schemes than the web's cannot be shown by the engine: their load
  // fails at once, and only the main frame's failure is reported.
  if (!guard.ready || hand_overs.size() != 1) return false;
  const gint64 now = g_get_monotonic_time();
  std::erase_if(guard.pending, [now](const FrameGuard::Pending& p) {
    return now - p.since_us > pending_us;
  });
  guard.pending.push_back({request_uri, hand_overs[0], now});
  return true;
}

bool main_frame_blocked(FrameGuard& guard, const std::string& url) {
  auto it = std::find_if(guard.pending.begin(), guard.pending.end(),
                         [&](const FrameGuard::Pending& p) { return p.request_uri == url; });
  if (it == guard.pending.end()) return false;
  std::string handed = it->hand_over;
  guard.pending.erase(it);
  launch_system_handler(handed);
  return true;
}

}  // namespace shell
