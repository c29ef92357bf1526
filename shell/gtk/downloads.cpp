#include "shell/gtk/downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "shell/gtk/download_name.h"
#include "shell/gtk/core.h"
#include "shell/result.h"

namespace shell {

namespace {

constexpr const char* open_folder_action = "open-download-folder";

// Until it is complete, a download lives under its final name plus this
// suffix, so that neither a user nor a killed program mistakes it for the
// finished file; it takes its final name only once it arrived whole.
constexpr std::string_view partial_suffix = ".part";
// The engine writes a download into a file named after its destination plus
// this suffix, and moves it onto the destination when it ends.
constexpr std::string_view engine_suffix = ".wkdownload";
// The final name's share of the file system's limit, leaving room for the
// numbering and both suffixes.
constexpr std::size_t name_budget =
    file_name_max_bytes - numbering_room - partial_suffix.size() - engine_suffix.size();

std::string download_dir() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && *dir) return dir;
  g_autofree gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  return fallback;
}

std::string in_dir(const std::string& dir, const std::string& name) {
  g_autofree gchar* path = g_build_filename(dir.c_str(), name.c_str(), nullptr);
  return path;
}

std::string partial_of(const std::string& path) {
  return path + std::string(partial_suffix);
}

// Partial files of the downloads still running. The engine deletes a failed
// download's files before it tells us; until we have heard, no other download
// may take the name.
std::set<std::string>& held() {
  static std::set<std::string> paths;
  return paths;
}

// What one download owns: its partial file, until it is complete.
struct Pending {
  GApplication* app = nullptr;
  std::string finished_title;  // the notification's, once it is done
  std::string dir;
  std::string name;  // cleaned; numbered_name(name, n) is the final name
  int n = 0;
  std::string partial;  // reserved path, empty when nothing is held
  bool failed = false;
};

Pending* pending_of(WebKitDownload* download) {
  return static_cast<Pending*>(g_object_get_data(G_OBJECT(download), "telva-download"));
}

void release(Pending* p) {
  if (p->partial.empty()) return;
  held().erase(p->partial);
  p->partial.clear();
}

void discard(Pending* p) {
  if (p->partial.empty()) return;
  g_unlink(p->partial.c_str());
  g_unlink((p->partial + std::string(engine_suffix)).c_str());
  release(p);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Reserves the first alternative whose final name is free by creating its
// partial file, so that neither another download nor another program can
// take it before the engine writes it.
bool reserve(Pending* p) {
  for (int n = 0; n < max_alternatives; ++n) {
    const std::string final_path = in_dir(p->dir, numbered_name(p->name, n));
    const std::string partial = partial_of(final_path);
    if (held().count(partial) || exists(final_path)) continue;
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      p->n = n;
      p->partial = partial;
      held().insert(partial);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Moves `from` to `to` unless `to` exists; errno EEXIST when it does.
int move_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without that kind of rename: hold the name with an empty
  // file of our own, then replace it.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  ::close(fd);
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  const int error = errno;
  g_unlink(to.c_str());
  return error;
}

// Gives the complete file its final name: the one reserved, or the next free
// one if something took it meanwhile. Never replaces a file.
Result<std::string> finish_name(Pending* p) {
  for (int n = p->n; n < max_alternatives; ++n) {
    const std::string final_path = in_dir(p->dir, numbered_name(p->name, n));
    if (n != p->n && held().count(partial_of(final_path))) continue;
    const int error = move_no_replace(p->partial, final_path);
    if (error == 0) return final_path;
    if (error != EEXIST) return Error{std::strerror(error)};
  }
  return Error{"no free name"};
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  Pending* p = pending_of(download);
  if (p) {
    p->dir = download_dir();
    p->name = clean_download_name(suggested ? suggested : "", name_budget);
  }
  if (!p || g_mkdir_with_parents(p->dir.c_str(), 0755) != 0 || !reserve(p)) {
    webkit_download_cancel(download);
    return TRUE;
  }
  g_autofree gchar* uri = g_filename_to_uri(p->partial.c_str(), nullptr, nullptr);
  // The file is the one reserved above, still empty.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  if (Pending* p = pending_of(download)) {
    p->failed = true;
    discard(p);
  }
}

// The engine reports a body cut short as finished when the server announced
// that it would close the connection: only the declared length tells.
bool whole(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!response) return true;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* encoding =
      headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  const bool encoded = encoding && g_ascii_strcasecmp(encoding, "identity") != 0;
  return arrived_whole(webkit_download_get_received_data_length(download),
                       webkit_uri_response_get_content_length(response), encoded);
}

void notify_done(GApplication* app, const std::string& title, const std::string& path) {
  if (!app || !g_application_get_is_registered(app)) return;
  g_autofree gchar* name = g_path_get_basename(path.c_str());
  g_autofree gchar* dir = g_path_get_dirname(path.c_str());
  GRef<GNotification> note(g_notification_new(title.c_str()));
  g_notification_set_body(note.get(), name);
  g_notification_set_default_action_and_target(
      note.get(), (std::string("app.") + open_folder_action).c_str(), "s", dir);
  g_application_send_notification(app, nullptr, note.get());
}

void on_finished(WebKitDownload* download, gpointer) {
  Pending* p = pending_of(download);
  if (!p || p->failed || p->partial.empty()) return;
  if (!whole(download)) {
    discard(p);
    return;
  }
  Result<std::string> done = finish_name(p);
  if (!done) {
    g_warning("download %s not kept: %s", p->partial.c_str(), done.error().message.c_str());
    discard(p);
    return;
  }
  release(p);  // complete: the user's file now
  notify_done(p->app, p->finished_title, *done);
}

// Where the downloads of one context are told of.
struct Notices {
  GApplication* app;
  DownloadTexts texts;
};

void on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  const auto* notices = static_cast<const Notices*>(data);
  auto* p = new Pending;
  p->app = notices->app;
  p->finished_title = notices->texts.finished;
  g_object_set_data_full(G_OBJECT(download), "telva-download", p, [](gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    // A download dropped before it finished leaves nothing behind.
    discard(pending);
    delete pending;
  });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

void on_open_folder(GSimpleAction*, GVariant* target, gpointer) {
  const gchar* dir = g_variant_get_string(target, nullptr);
  g_autofree gchar* uri = g_filename_to_uri(dir, nullptr, nullptr);
  if (uri) g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void attach_downloads(WebKitWebContext* context, GApplication* app, DownloadTexts texts) {
  if (app && G_IS_ACTION_MAP(app) &&
      !g_action_map_lookup_action(G_ACTION_MAP(app), open_folder_action)) {
    GRef<GSimpleAction> action(g_simple_action_new(open_folder_action, G_VARIANT_TYPE_STRING));
    g_signal_connect(action.get(), "activate", G_CALLBACK(on_open_folder), nullptr);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
  }
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(on_started), new Notices{app, std::move(texts)},
      [](gpointer p, GClosure*) { delete static_cast<Notices*>(p); }, GConnectFlags(0));
}

}  // namespace shell
