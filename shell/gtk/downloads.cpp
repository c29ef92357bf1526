#include "shell/gtk/downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "shell/download_name.h"
#include "shell/gtk/core.h"

namespace shell {

namespace {

constexpr const char* open_folder_action = "open-download-folder";
constexpr int max_alternatives = 1000;

std::string download_dir() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && *dir) return dir;
  gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  std::string out = fallback;
  g_free(fallback);
  return out;
}

// What one download owns: the file it reserved, until it is complete.
struct Pending {
  GApplication* app = nullptr;
  std::string path;
  bool failed = false;
};

Pending* pending_of(WebKitDownload* download) {
  return static_cast<Pending*>(g_object_get_data(G_OBJECT(download), "telva-download"));
}

void discard(Pending* p) {
  if (!p->path.empty()) g_unlink(p->path.c_str());
  p->path.clear();
}

// Reserves a free name by creating the file, so that neither another
// download nor another program can take it before the engine writes it.
std::string reserve(const std::string& dir, const std::string& name) {
  for (int n = 0; n < max_alternatives; ++n) {
    gchar* path = g_build_filename(dir.c_str(), numbered_name(name, n).c_str(), nullptr);
    std::string candidate = path;
    g_free(path);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  Pending* p = pending_of(download);
  const std::string dir = download_dir();
  if (p && g_mkdir_with_parents(dir.c_str(), 0755) == 0)
    p->path = reserve(dir, clean_download_name(suggested ? suggested : ""));
  if (!p || p->path.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(p->path.c_str(), nullptr, nullptr);
  // The file is the one reserved above, still empty.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  if (Pending* p = pending_of(download)) {
    p->failed = true;
    discard(p);
  }
}

void notify_done(GApplication* app, const std::string& path) {
  if (!app || !g_application_get_is_registered(app)) return;
  gchar* name = g_path_get_basename(path.c_str());
  gchar* dir = g_path_get_dirname(path.c_str());
  GRef<GNotification> note(g_notification_new("Загрузка завершена"));
  g_notification_set_body(note.get(), name);
  g_notification_set_default_action_and_target(note.get(),
                                               (std::string("app.") + open_folder_action).c_str(),
                                               "s", dir);
  g_application_send_notification(app, nullptr, note.get());
  g_free(name);
  g_free(dir);
}

void on_finished(WebKitDownload* download, gpointer) {
  Pending* p = pending_of(download);
  if (!p || p->failed || p->path.empty()) return;
  const std::string path = p->path;
  p->path.clear();  // complete: the user's file now
  notify_done(p->app, path);
}

void on_started(WebKitWebContext*, WebKitDownload* download, gpointer app) {
  auto* p = new Pending{static_cast<GApplication*>(app), {}, false};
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
  gchar* uri = g_filename_to_uri(dir, nullptr, nullptr);
  if (uri) g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
  g_free(uri);
}

}  // namespace

void attach_downloads(WebKitWebContext* context, GApplication* app) {
  if (app && G_IS_ACTION_MAP(app) &&
      !g_action_map_lookup_action(G_ACTION_MAP(app), open_folder_action)) {
    GRef<GSimpleAction> action(g_simple_action_new(open_folder_action, G_VARIANT_TYPE_STRING));
    g_signal_connect(action.get(), "activate", G_CALLBACK(on_open_folder), nullptr);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
  }
  g_signal_connect(context, "download-started", G_CALLBACK(on_started), app);
}

}  // namespace shell
