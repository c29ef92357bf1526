// The application's platform part: GTK's start and loop, the web context
// with its data folders and the local-content scheme.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/accessible_name.h"
#include "shell/gtk/connectivity.h"
#include "shell/gtk/core.h"
#include "shell/gtk/permissions.h"
#include "shell/gtk/downloads.h"
#include "shell/hooks.h"
#include "shell/local_content.h"
#include "shell/gtk/spelling_gtk.h"

namespace shell {

namespace {

// The page process's memory limit (MB) and how often it is checked (s).
constexpr guint page_memory_limit_mb = 64;
constexpr gdouble page_memory_poll_s = 120;

std::string app_dir(const char* base, const std::string& id) {
  if (!base || !*base) return {};
  g_autofree gchar* path = g_build_filename(base, id.c_str(), nullptr);
  return path;
}

// The asset table exactly as stored, with the headers the security settings
// name (shell/local_content.h).
void serve_local_content(WebKitURISchemeRequest* request, gpointer data) {
  auto* core = static_cast<AppCore*>(data);
  LocalContentResponse answer = local_content_response(core->context.assets, core->context.security,
                                                       webkit_uri_scheme_request_get_uri(request));
  auto* owned = new std::string(std::move(answer.body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  GRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
  // The response takes the list over and replaces any earlier one
  // (webkit_uri_scheme_response_set_http_headers); without extra headers it
  // gets none, as it always had.
  if (!answer.headers.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers)
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  }
  webkit_uri_scheme_response_set_status(response.get(), answer.status,
                                        std::string(answer.reason).c_str());
  webkit_uri_scheme_response_set_content_type(response.get(),
                                              std::string(answer.mime_type).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

WebKitWebContext* web_context(AppCore& core) {
  if (core.web_context) return core.web_context.get();
  const std::string& id = core.context.identifier;
  // Without a home the engine keeps its own default folders.
  const char* home = g_get_home_dir();
  const bool have_home = home && *home && g_file_test(home, G_FILE_TEST_IS_DIR);
  const std::string data_dir = have_home ? app_dir(g_get_user_data_dir(), id) : "";
  const std::string cache_dir = have_home ? app_dir(g_get_user_cache_dir(), id) : "";
  GRef<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(), "base-cache-directory",
      cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr));
  if (!data_dir.empty()) {
    g_autofree gchar* cookies = g_build_filename(data_dir.c_str(), "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookies,
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  // The page process releases memory only past a share of its memory limit
  // (WebKitMemoryPressureSettings: conservative at 0.33, strict at 0.5);
  // the default limit, the machine's RAM up to 3 GB, never asks a page that
  // plays music for hours to give back what its ended players held.
  // Measured (bench/bench.py, streaming soak): the strict release keeps it
  // from growing; checked every two minutes it costs no measurable CPU.
  // Never a kill threshold.
  g_autoptr(WebKitMemoryPressureSettings) pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, page_memory_limit_mb);
  webkit_memory_pressure_settings_set_poll_interval(pressure, page_memory_poll_s);
  auto* ctx = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                              manager.get(), "memory-pressure-settings", pressure,
                                              nullptr));
  core.web_context = GRef<WebKitWebContext>(ctx);
  // Pages run confined, as the Windows engine confines its renderers.
  webkit_web_context_set_sandbox_enabled(ctx, TRUE);
  enable_spell_checking(ctx);
  core.permissions = keep_permissions(ctx, data_dir);
  attach_downloads(ctx, G_APPLICATION(core.gtk_app), core.context.texts.downloads);
  const std::string scheme(local_content_scheme);
  webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), serve_local_content, &core, nullptr);
  return ctx;
}

// The engine serves the shell's own scheme to its pages.
const std::string_view local_content_page_scheme = local_content_scheme;

std::shared_ptr<Core> new_backend_core(std::vector<std::string> args) {
  return std::make_shared<AppCore>(std::move(args));
}

// The loop

namespace {

void on_activate(GtkApplication*, gpointer data) {
  static_cast<AppCore*>(data)->run_setup();
}

}  // namespace

Result<> AppCore::start_loop() {
  // GTK takes these out of the environment while it starts.
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* id = g_getenv(name);
    if (id && *id && g_utf8_validate(id, -1, nullptr)) {
      startup_id = id;
      break;
    }
  }
  // Overlay scrollbars keep the engine redrawing a scrollable page that
  // nothing changes (measured: 5 % CPU on an idle page, none without them).
  // Classic scrollbars, unless the desktop's session chose otherwise.
  g_setenv("GTK_OVERLAY_SCROLLING", "0", FALSE);
  // GTK reads no command line here: the program takes no options.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return Error{std::string("cannot open display") + (display ? std::string(" ") + display : ""),
                 ErrorKind::platform};
  }
  // WM_CLASS and the Wayland app id then name the desktop entry.
  g_set_prgname(context.identifier.c_str());
  // The product name, unless the process has named itself already: GLib
  // keeps the first name and warns at every later one
  // (g_set_application_name), as at a second application in one process.
  // Unnamed, it gives the program's name, just set.
  if (g_strcmp0(g_get_application_name(), g_get_prgname()) == 0)
    g_set_application_name(context.product_name.c_str());
  name_accessible_application();

  const Icon& icon = context.default_icon;
  if (icon.width && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
    GRef<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
    gtk_window_set_default_icon(pixbuf.get());
  }

  // Every copy runs on its own unless the single-instance plugin says otherwise.
  new_gtk_app(*this, G_APPLICATION_NON_UNIQUE);
  return ok();
}

void AppCore::run_loop() {
  // A plugin may have replaced the application: take the one there is now.
  GRef<GtkApplication> app = gtk_app_owner;
  g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), this);
  watch_connectivity(*this);
  g_application_run(G_APPLICATION(app.get()), 0, nullptr);
}

void AppCore::quit_loop() {
  if (gtk_app) g_application_quit(G_APPLICATION(gtk_app));
}

void AppCore::stop_loop() {
  unwatch_connectivity(*this);
  gtk_app = nullptr;
  gtk_app_owner = {};
  web_context = {};
}

void new_gtk_app(AppCore& core, GApplicationFlags flags) {
  core.gtk_app_owner =
      GRef<GtkApplication>(gtk_application_new(core.context.identifier.c_str(), flags));
  core.gtk_app = core.gtk_app_owner.get();
}

}  // namespace shell
