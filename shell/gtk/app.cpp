// The application: GTK start, plugins, the setup hook, the web context with
// its data folders, the local-content scheme and the command bridge.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/core.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/hooks.h"
#include "shell/gtk/spelling_gtk.h"
#include "shell/local_content.h"

namespace shell {

namespace {

std::string app_dir(const char* base, const std::string& id) {
  if (!base || !*base) return {};
  g_autofree gchar* path = g_build_filename(base, id.c_str(), nullptr);
  return path;
}

void finish_local_request(WebKitURISchemeRequest* request, std::string body, int status,
                          const char* reason, std::string_view mime) {
  auto* owned = new std::string(std::move(body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      owned);
  GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  GRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(mime).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Serves the asset table exactly as stored: no headers of the shell's own.
void serve_local_content(WebKitURISchemeRequest* request, gpointer data) {
  auto* core = static_cast<AppCore*>(data);
  auto url = Url::parse(webkit_uri_scheme_request_get_uri(request));
  if (url && url->host() == local_content_host) {
    std::string path(url->pathname());
    if (auto body = core->context.assets.get(path)) {
      finish_local_request(request, std::move(*body), 200, "OK", local_content_mime_type(path));
      return;
    }
  }
  finish_local_request(request, "Not Found", 404, "Not Found", "text/plain");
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
      "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(),
      "base-cache-directory", cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr));
  if (!data_dir.empty()) {
    g_autofree gchar* cookies = g_build_filename(data_dir.c_str(), "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookies,
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager.get());
  core.web_context = GRef<WebKitWebContext>(ctx);
  // Pages run confined, as the Windows engine confines its renderers.
  webkit_web_context_set_sandbox_enabled(ctx, TRUE);
  enable_spell_checking(ctx);
  attach_downloads(ctx, G_APPLICATION(core.gtk_app));
  const std::string scheme(local_content_scheme);
  webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), serve_local_content, &core, nullptr);
  return ctx;
}

Result<> AppCore::create_window(WindowDesc desc) {
  return create_window_impl(std::static_pointer_cast<AppCore>(shared_from_this()), std::move(desc));
}

std::shared_ptr<AppCore> App::core() const {
  return std::static_pointer_cast<AppCore>(main_thread_core());
}

// Builder

namespace {

void on_activate(GtkApplication* gtk_app, gpointer data) {
  auto* core = static_cast<AppCore*>(data);
  if (!core->setup) return;  // once: later activations belong to plugins
  SetupHook setup = std::move(core->setup);
  core->setup = nullptr;
  App app(core->shared_from_this());
  // One that throws fails the start, as an error of its own would.
  auto r = call_hook("setup", Result<>(Error{"the setup hook failed"}), [&] { return setup(app); });
  if (!r) {
    core->fatal = r.error();
    g_application_quit(G_APPLICATION(gtk_app));
  }
}

}  // namespace

Result<> Builder::build_and_run(AppContext context, std::vector<std::string> args) {
  auto core = std::make_shared<AppCore>();
  // GTK takes these out of the environment while it starts.
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* id = g_getenv(name);
    if (id && *id && g_utf8_validate(id, -1, nullptr)) {
      core->startup_id = id;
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
    return Error{std::string("cannot open display") + (display ? std::string(" ") + display : "")};
  }
  core->context = std::move(context);
  core->plugins = std::move(plugins_);
  core->listeners = std::move(listeners_);
  core->setup = std::move(setup_);
  core->args = std::move(args);
  // WM_CLASS and the Wayland app id then name the desktop entry.
  g_set_prgname(core->context.identifier.c_str());
  g_set_application_name(core->context.product_name.c_str());

  const Icon& icon = core->context.default_icon;
  if (icon.width && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
    GRef<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
    gtk_window_set_default_icon(pixbuf.get());
  }

  // Every copy runs on its own unless the single-instance plugin says otherwise.
  new_gtk_app(*core, G_APPLICATION_NON_UNIQUE);
  core->queue->open();
  if (auto r = core->initialize_plugins(); !r) {
    core->queue->close();
    return r;
  }
  // A plugin may have replaced the application: take the one there is now.
  GRef<GtkApplication> gtk_app = core->gtk_app_owner;
  g_signal_connect(gtk_app.get(), "activate", G_CALLBACK(on_activate), core.get());
  g_application_run(G_APPLICATION(gtk_app.get()), 0, nullptr);

  // Threads that still hold a handle (a reachability wait) may post work
  // from now on: it is dropped, since nothing of the loop is left.
  core->end();
  core->gtk_app = nullptr;
  core->gtk_app_owner = {};
  core->web_context = {};
  std::optional<Error> fatal = std::move(core->fatal);
  // The only owner: the plugins, hooks and engine objects go here, on the
  // main thread, whatever handles other threads still hold.
  core.reset();
  if (fatal) return *fatal;
  return ok();
}

void new_gtk_app(AppCore& core, GApplicationFlags flags) {
  core.gtk_app_owner =
      GRef<GtkApplication>(gtk_application_new(core.context.identifier.c_str(), flags));
  core.gtk_app = core.gtk_app_owner.get();
}

}  // namespace shell
