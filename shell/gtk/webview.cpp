// The WebKitGTK part of a window: the web view, its settings and scripts,
// the translation of its signals into the window's portable calls, the
// error page and the command bridge.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/browser_keys.h"
#include "shell/gtk/core.h"
#include "shell/gtk/gpu.h"
#include "shell/gtk/load_failure.h"
#include "shell/gtk/notifications.h"
#include "shell/gtk/popup.h"
#include "shell/error_page.h"
#include "shell/local_content.h"

namespace shell {

namespace {

// Pages reach the command bridge as
//   window.webkit.messageHandlers.shell.postMessage({cmd: "<name>", ...})
// and get a promise, rejected with the refusal's message.
constexpr const char* bridge_name = "shell";

std::string uri_of(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* impl = static_cast<WindowImpl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !stop_main_frame_response(impl->frame_guard, uri)) return FALSE;
    // Its load then fails, and the failure hands it over.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = uri_of(action);
  // The engine does not say whose navigation this is: what the hook hands
  // over waits until the main frame's load shows it was the main frame's.
  const NavigationAnswer answer = impl->navigation_asked(uri);
  if (answer.allow || defer_to_frame_guard(impl->frame_guard, uri, answer.hand_overs)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  impl->navigation_refused(uri, answer);
  return TRUE;
}

// A navigation of the main frame that its guard stopped in the page: the
// hook decides, as for any other, and the page stays as it was.
void on_guarded_navigation(WebKitUserContentManager*, WebKitJavascriptResult* message,
                           gpointer data) {
  auto* impl = static_cast<WindowImpl*>(data);
  JSCValue* value = message ? webkit_javascript_result_get_js_value(message) : nullptr;
  if (!value || !jsc_value_is_string(value)) return;
  g_autofree gchar* text = jsc_value_to_string(value);
  auto url = Url::parse(text ? text : "");
  if (url && impl->main_frame_navigation(url->href()))
    webkit_web_view_load_uri(impl->view, url->href().c_str());
}

// Every new-window request of the page: window.open, target=_blank links
// and forms. An allowed one is the engine's own pop-up, with none of the main
// window's hooks.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  if (!static_cast<WindowImpl*>(data)->new_window_asked(uri_of(action))) return nullptr;
  return create_popup(view);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<WindowImpl*>(data);
  PageLoadKind kind;
  if (event == WEBKIT_LOAD_STARTED)
    kind = PageLoadKind::started;
  else if (event == WEBKIT_LOAD_FINISHED)
    kind = PageLoadKind::finished;
  else
    return;
  // The error page's own load is no page of the program's: not reported.
  if (kind == PageLoadKind::started && impl->error_page == ErrorPageLoad::asked) {
    impl->error_page = ErrorPageLoad::loading;
    return;
  }
  if (impl->error_page == ErrorPageLoad::loading) {
    impl->error_page = ErrorPageLoad::none;
    if (kind == PageLoadKind::finished) {
      impl->error_page_loaded();
      return;
    }
  }
  const char* uri = webkit_web_view_get_uri(view);
  // The engine reports a failed load as finished too.
  if (kind == PageLoadKind::finished)
    impl->page_finished(uri ? uri : "");
  else
    impl->page_started(uri ? uri : "");
}

// Certificate errors are reported here first; left unhandled, the engine then
// reports the same load to "load-failed" and shows its error page.
gboolean on_load_failed_tls(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                            gpointer data) {
  static_cast<WindowImpl*>(data)->tls_failed_uri = uri ? uri : "";
  return FALSE;
}

// In place of the engine's own error page, whose text the window's
// background hides. Its address is the one that failed, so a reload tries
// it again.
void show_error_page(WindowImpl* impl, const char* uri, std::string_view message,
                     bool retrying = false) {
  const std::string html =
      error_page_html(impl->texts().error_page, message, impl->desc.background, retrying);
  impl->error_page = ErrorPageLoad::asked;
  webkit_web_view_load_alternate_html(impl->view, html.c_str(), uri, nullptr);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* impl = static_cast<WindowImpl*>(data);
  // The engine reports failures of the main frame only.
  if (uri && main_frame_blocked(impl->frame_guard, uri)) return TRUE;
  // A response that fails after it arrived is still shown as a page by this
  // engine, so no failure here carries an HTTP status.
  LoadFailure failure{classify_load_error(error), uri ? uri : ""};
  if (!impl->tls_failed_uri.empty() && impl->tls_failed_uri == failure.url)
    failure.kind = LoadFailureKind::tls;
  impl->tls_failed_uri.clear();
  const LoadFailureResponse response = impl->page_failed(failure);
  if (response == LoadFailureResponse::handled) return TRUE;
  // As the engine does: nothing for a load that was stopped or became a
  // download.
  if (failure.kind == LoadFailureKind::aborted) return FALSE;
  show_error_page(impl, uri, error && error->message ? error->message : "",
                  response == LoadFailureResponse::error_page_retrying);
  return TRUE;
}

void stop_hang_reports(WindowImpl* impl) {
  if (impl->hang_reports) g_source_remove(std::exchange(impl->hang_reports, 0));
}

// A page whose web process died or hangs: the hook says whether to load it
// again, to leave a hung one be, or to show the error page.
void page_process_ended(WindowImpl* impl, ProcessEndKind kind) {
  const char* uri = webkit_web_view_get_uri(impl->view);
  const std::string page = uri ? uri : "";
  const ProcessEndResponse response = impl->process_ended(ProcessEnd{kind, page});
  // Nothing to do for a page that answers again but what the hook does.
  if (kind == ProcessEndKind::answered) return;
  const bool hung = kind == ProcessEndKind::unresponsive;
  if (hung && response == ProcessEndResponse::keep) return;
  stop_hang_reports(impl);
  // A hung process would not load anything, the error page included: a new
  // one takes the page.
  if (hung) webkit_web_view_terminate_web_process(impl->view);
  if (response == ProcessEndResponse::reload) {
    webkit_web_view_reload(impl->view);
    return;
  }
  show_error_page(impl, page.c_str(),
                  hung ? impl->texts().process_end.unresponsive : impl->texts().process_end.crashed,
                  response == ProcessEndResponse::error_page_retrying);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* impl = static_cast<WindowImpl*>(data);
  stop_hang_reports(impl);
  // Ended by us, for a page that hung: dealt with there.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  page_process_ended(impl, ProcessEndKind::crashed);
}

// This engine says so once, about 3 s after an input event the page left
// unanswered, and again when it answers. The other engine repeats its report
// every few seconds while the page hangs; so does this backend, so that one
// rule judges how long a page has hung.
constexpr guint hang_report_seconds = 5;

gboolean report_hang_again(gpointer data) {
  auto* impl = static_cast<WindowImpl*>(data);
  page_process_ended(impl, ProcessEndKind::unresponsive);
  return impl->hang_reports ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* impl = static_cast<WindowImpl*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    if (!impl->hang_reports) return;
    stop_hang_reports(impl);
    page_process_ended(impl, ProcessEndKind::answered);
    return;
  }
  if (impl->hang_reports) return;
  impl->hang_reports = g_timeout_add_seconds(hang_report_seconds, report_hang_again, impl);
  page_process_ended(impl, ProcessEndKind::unresponsive);
}

gboolean on_bridge_call(WebKitUserContentManager*, JSCValue* message,
                        WebKitScriptMessageReply* reply, gpointer data) {
  auto* impl = static_cast<WindowImpl*>(data);
  auto core = impl->core.lock();
  std::optional<CommandCall> call;
  // The engine does not say which frame sent a message, so no origin is
  // vouched for: a grant that names origins never matches.
  if (message && jsc_value_is_object(message)) {
    GRef<JSCValue> cmd(jsc_value_object_get_property(message, "cmd"));
    if (cmd && jsc_value_is_string(cmd.get())) {
      g_autofree gchar* name = jsc_value_to_string(cmd.get());
      call = CommandCall{name, impl->label, impl->label, ""};
    }
  }
  static const PermissionTable none;
  if (!core) call.reset();  // nothing left to decide by
  const std::string refusal = command_refusal(core ? core->context.permissions : none, call);
  webkit_script_message_reply_return_error_message(reply, refusal.c_str());
  return TRUE;
}

// The engine opens a connection to the address of every main-frame load it
// is asked for, as it is asked (WebPageProxy::loadRequest, preconnectTo), and
// has no call that only connects. A page of the window's process is asked to
// load the address and closed at once: the close follows the load request to
// the page process, so the page requests nothing, and the connection waits
// in the network process's pool for the window's own load.
void preconnect(WebKitWebView* view, const Url& url) {
  GRef<GtkWidget> scout(g_object_ref_sink(webkit_web_view_new_with_related_view(view)));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(scout.get()), url.href().c_str());
  gtk_widget_destroy(scout.get());
}

}  // namespace

GdkRGBA to_gdk(const Rgba& c) {
  return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

void create_webview(AppCore& core, WindowImpl& impl) {
  GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
  GRef<WebKitSettings> settings(webkit_settings_new());
  // The window's scripts, never its pop-ups' (shell/gtk/popup.h).
  const bool own_view = set_feature(settings.get(), own_view_feature, true);
  for (const std::string& source :
       document_start_scripts(core.context.security, impl.desc.document_start_scripts)) {
    g_autoptr(WebKitUserScript) script = webkit_user_script_new(
        (own_view ? own_view_only(source) : source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
  }
  add_browser_key_script(content.get());
  // Message handlers reach every frame of every page the view shows.
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), bridge_name,
                                                                         nullptr);
  GRef<WebKitWebsitePolicies> policies(webkit_website_policies_new_with_policies(
      "autoplay",
      impl.desc.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW
                                         : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
      nullptr));
  // Media keys need nothing here: the engine publishes a playing page as an
  // MPRIS player, and desktops route media keys to MPRIS players.
  // Compositing with a GPU, as the engine does by default; without one it
  // would composite on the CPU, measured costlier than painting without.
  webkit_settings_set_hardware_acceleration_policy(
      settings.get(), has_render_node() ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                        : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  impl.navigation_guarded =
      impl.desc.on_navigation &&
      install_navigation_guard(settings.get(), content.get(), impl.desc.main_frame_hosts);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(core), "user-content-manager", content.get(),
      "website-policies", policies.get(), "settings", settings.get(), nullptr));
  impl.view = view;
  impl.content_manager = content.get();
  const GdkRGBA view_bg = to_gdk(impl.desc.background);
  webkit_web_view_set_background_color(view, &view_bg);
}

void attach_webview(WindowImpl& impl) {
  WebKitWebView* view = impl.view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &impl);
  attach_browser_keys(view);
  attach_notifications(view);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &impl);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &impl);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &impl);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_tls), &impl);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &impl);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed),
                   &impl);
  g_signal_connect(impl.content_manager,
                   (std::string("script-message-with-reply-received::") + bridge_name).c_str(),
                   G_CALLBACK(on_bridge_call), &impl);
  if (impl.navigation_guarded)
    g_signal_connect(impl.content_manager,
                     (std::string("script-message-received::") + navigation_guard_handler).c_str(),
                     G_CALLBACK(on_guarded_navigation), &impl);
}

void load_first_content(WindowImpl& impl) {
  webkit_web_view_load_uri(impl.view, impl.first_content.c_str());
}

void close_webview(WindowImpl& impl) {
  g_signal_handlers_disconnect_by_data(impl.view, &impl);
  g_signal_handlers_disconnect_by_data(impl.content_manager, &impl);
}

WindowImpl::~WindowImpl() {
  stop_hang_reports(this);
}

void WindowImpl::load_impl(const std::string& href) {
  webkit_web_view_load_uri(view, href.c_str());
}

void WindowImpl::prepare_load_impl(const std::string& href) {
  auto url = Url::parse(href);
  if (url && (url->scheme() == "https" || url->scheme() == "http")) preconnect(view, *url);
}

}  // namespace shell
