/*
 * Answers a web view's permission requests from kept answers where it can, and asks the user in an
 * info bar where it cannot. A request enters through on_permission_request: refused for a foreign
 * origin, decided at once when the store settles its kinds, otherwise queued in Questions, whose
 * front entry is the one the bar shows. The user's response goes to the keeper first and is then
 * applied to the queue. The keeper is shared between the web context, which hands its notification
 * answers to the engine, and the views it is given to; each Questions belongs to its view.
 */
#include "shell/gtk/permissions.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "shell/gtk/core.h"
#include "shell/url.h"

namespace shell {

namespace {

constexpr const char* file_name = "permissions";

// What one request asks for: the kinds it is kept under, and the words of
// the question.
struct Asked {
  // Answered together, with one entry in the store for each; asked_by always names at least one.
  std::vector<std::string> kinds;
  std::string what;
};

// Every request type of WebKitGTK 2.50's permission-request signal
// (WebKitPermissionRequest's implementations).
Asked asked_by(WebKitPermissionRequest* request, const PermissionTexts& t) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
    return {{"notifications"}, t.notifications};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {{"geolocation"}, t.geolocation};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Tested first, because the tests below would take a screen capture for a camera or a
    // microphone.
    if (webkit_user_media_permission_is_for_display_device(media)) return {{"screen"}, t.screen};
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    // Kept as two entries, so a later request for the camera alone finds its answer without a
    // question.
    if (audio && video) return {{"camera", "microphone"}, t.camera_and_microphone};
    if (video) return {{"camera"}, t.camera};
    return {{"microphone"}, t.microphone};
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return {{"device-info"}, t.device_info};
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return {{"pointer-lock"}, t.pointer_lock};
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request))
    return {{"media-key-system"}, t.media_key_system};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {{"clipboard"}, t.clipboard};
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request))
    return {{"storage-access"}, t.storage_access};
  // A kind a later engine adds: asked, and kept under its type's name.
  return {{std::string("other:") + G_OBJECT_TYPE_NAME(request)}, t.other};
}

// Folds the answers for several kinds into one: a single deny wins, allow needs every kind
// allowed, and anything else is still open. With the camera allowed and the microphone unanswered
// it returns nothing, so the pair is asked; with the microphone denied it returns deny. An empty
// list would come out as allow.
std::optional<PermissionAnswer> stored(const PermissionStore& store, const std::string& origin,
                                       const std::vector<std::string>& kinds) {
  bool all_allowed = true;
  for (const std::string& kind : kinds) {
    auto answer = store.find(origin, kind);
    if (answer == PermissionAnswer::deny) return PermissionAnswer::deny;
    if (!answer) all_allowed = false;
  }
  if (all_allowed) return PermissionAnswer::allow;
  return std::nullopt;
}

void decide(WebKitPermissionRequest* request, PermissionAnswer answer) {
  if (answer == PermissionAnswer::allow)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
}

struct Pending {
  // A reference of its own keeps the request alive after the signal handler has returned, until it
  // is decided or dropped.
  GRef<WebKitPermissionRequest> request;
  std::string origin;
  Asked asked;
};

// Positive, since GTK's own response ids are negative.
enum : int { response_allow = 1, response_deny = 2 };

// One view's questions, asked one at a time in a bar of the window.
struct Questions {
  WebKitWebView* view;
  std::shared_ptr<PermissionKeeper> keeper;
  std::vector<std::string> origins;
  PermissionTexts texts;
  // Set to null through a GObject weak pointer when the bar goes first; show_first tests it before
  // touching the bar or the label inside it.
  GtkWidget* bar = nullptr;  // owned by the bars box
  GtkLabel* label = nullptr;
  // The front is the question on show; the rest wait in order of arrival.
  std::deque<Pending> pending;

  Questions(WebKitWebView* v, std::shared_ptr<PermissionKeeper> k, std::vector<std::string> o,
            PermissionTexts t)
      : view(v), keeper(std::move(k)), origins(std::move(o)), texts(std::move(t)) {}
  // Signal handlers and the bar's weak pointer hold this object's address, so it must stay where
  // it was made.
  Questions(const Questions&) = delete;
  Questions& operator=(const Questions&) = delete;
  // With the view; the bar, if it is still there, stops calling.
  ~Questions() {
    if (!bar) return;
    g_signal_handlers_disconnect_by_data(bar, this);
    // The weak pointer is the address of a member; left registered, the bar's end would write null
    // into freed memory.
    g_object_remove_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&bar));
  }

  void show_first() {
    if (!bar) return;
    if (pending.empty()) {
      gtk_widget_hide(bar);
      return;
    }
    const Pending& p = pending.front();
    const std::string text =
        fill_in(texts.question, {{"origin", p.origin}, {"what", p.asked.what}});
    gtk_label_set_text(label, text.c_str());
    gtk_widget_show(bar);
  }

  // The user's answer: kept, and given to every waiting request it decides.
  void answer(PermissionAnswer answer) {
    if (pending.empty()) return;
    // Taken out of the queue before anything else, so the sweep below sees only the other
    // requests.
    Pending first = std::move(pending.front());
    pending.pop_front();
    for (const std::string& kind : first.asked.kinds) keeper->answer(first.origin, kind, answer);
    // Decided by the answer itself, not by a lookup, so it holds even if the store did not take
    // the entry.
    decide(first.request.get(), answer);
    // With camera and microphone on show and a camera request waiting, Allow stores both kinds and
    // settles the waiting one too. The other way round, allowing the camera leaves a waiting
    // request for the pair in the queue while the microphone has no answer.
    std::erase_if(pending, [&](const Pending& p) {
      auto now = stored(keeper->store(), p.origin, p.asked.kinds);
      if (now) decide(p.request.get(), *now);
      return now.has_value();
    });
    show_first();
    gtk_widget_grab_focus(GTK_WIDGET(view));
  }

  // Closed without an answer: the engine takes an undecided request as a
  // refusal of this one request (WebKitPermissionRequest: "denied by
  // default"), and nothing is kept, so the page may ask again.
  void dismiss_first() {
    if (pending.empty()) return;
    // With the same question asked again meanwhile: one Escape closes it.
    const std::string origin = pending.front().origin;
    // Copies, not references: erase_if moves and destroys queue entries while the predicate is
    // still comparing against these values.
    const std::vector<std::string> kinds = pending.front().asked.kinds;
    std::erase_if(pending,
                  [&](const Pending& p) { return p.origin == origin && p.asked.kinds == kinds; });
    show_first();
    gtk_widget_grab_focus(GTK_WIDGET(view));
  }

  void dismiss_all() {
    pending.clear();
    show_first();
  }
};

std::string page_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  auto url = Url::parse(uri ? uri : "");
  return url ? url->origin() : std::string();
}

// Returns TRUE on every path: the request is either decided here or kept for the user, so the
// engine's default handling does not run.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  auto* q = static_cast<Questions*>(data);
  const std::string origin = page_origin(view);
  const bool ours = std::find(q->origins.begin(), q->origins.end(), origin) != q->origins.end();
  bool embedded = false;
  // The one request that says who asks: a frame's wish for its own storage
  // inside the page.
  if (ours && WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    auto* access = WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request);
    const char* requesting =
        webkit_website_data_access_permission_request_get_requesting_domain(access);
    const char* current = webkit_website_data_access_permission_request_get_current_domain(access);
    // g_strcmp0 accepts null. Equal domains mean the page asks for itself, and the request takes
    // the ordinary path.
    embedded = g_strcmp0(requesting, current) != 0;
  }
  if (!ours || embedded) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  Asked asked = asked_by(request, q->texts);
  if (auto answer = stored(q->keeper->store(), origin, asked.kinds)) {
    decide(request, *answer);
    return TRUE;
  }
  q->pending.push_back(
      Pending{GRef<WebKitPermissionRequest>(WEBKIT_PERMISSION_REQUEST(g_object_ref(request))),
              origin, std::move(asked)});
  // With more than one entry the bar already shows the front, and the new request waits its turn.
  if (q->pending.size() == 1) q->show_first();
  return TRUE;
}

// navigator.permissions.query() tells what the store would answer.
gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query,
                                   gpointer data) {
  auto* q = static_cast<Questions*>(data);
  WebKitSecurityOrigin* security = webkit_permission_state_query_get_security_origin(query);
  g_autofree gchar* origin_text = security ? webkit_security_origin_to_string(security) : nullptr;
  const std::string origin = origin_text ? origin_text : "";
  if (std::find(q->origins.begin(), q->origins.end(), origin) == q->origins.end()) return FALSE;
  const char* name = webkit_permission_state_query_get_name(query);
  // Stored kinds are never empty, so a query without a name finds nothing and reports prompt.
  auto answer = q->keeper->store().find(origin, name ? name : "");
  webkit_permission_state_query_finish(query, !answer ? WEBKIT_PERMISSION_STATE_PROMPT
                                              : *answer == PermissionAnswer::allow
                                                  ? WEBKIT_PERMISSION_STATE_GRANTED
                                                  : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

void on_response(GtkInfoBar*, gint response, gpointer data) {
  auto* q = static_cast<Questions*>(data);
  if (response == response_allow)
    q->answer(PermissionAnswer::allow);
  else if (response == response_deny)
    q->answer(PermissionAnswer::deny);
  else
    q->dismiss_first();
}

// Escape in the bar.
void on_close(GtkInfoBar*, gpointer data) {
  static_cast<Questions*>(data)->dismiss_first();
}

// A new page in the view: what the old one asked is gone with it.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Waits for the commit, because until then the old page and its questions are still in the view.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Questions*>(data)->dismiss_all();
}

bool is_f6(const GdkEventKey* event) {
  // Only Control, Shift and Alt count, so F6 still works with Caps Lock or Num Lock on.
  const guint mods = event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK);
  return event->keyval == GDK_KEY_F6 && mods == 0;
}

// F6 moves the keyboard between the page and its question, as browsers move
// it between the page and their bars. After the page's own handlers, which
// may keep the key.
gboolean on_view_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* q = static_cast<Questions*>(data);
  if (!is_f6(event) || !q->bar || !gtk_widget_get_visible(q->bar)) return FALSE;
  return gtk_widget_child_focus(q->bar, GTK_DIR_TAB_FORWARD);
}

gboolean on_bar_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (!is_f6(event)) return FALSE;
  gtk_widget_grab_focus(GTK_WIDGET(static_cast<Questions*>(data)->view));
  return TRUE;
}

// Builds the bar without showing it; show_first does that once there is a question. It reads q's
// texts and sets q->label, while the caller stores the returned bar in q and packs it.
GtkWidget* question_bar(Questions* q) {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_QUESTION);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_selectable(GTK_LABEL(label), FALSE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  gtk_widget_show(label);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), q->texts.allow.c_str(), response_allow);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), q->texts.deny.c_str(), response_deny);
  AtkObject* accessible = gtk_widget_get_accessible(bar);
  atk_object_set_name(accessible, q->texts.bar_name.c_str());
  // A screen reader reads the question with the bar.
  atk_object_add_relationship(accessible, ATK_RELATION_LABELLED_BY,
                              gtk_widget_get_accessible(label));
  q->label = GTK_LABEL(label);
  g_signal_connect(bar, "response", G_CALLBACK(on_response), q);
  g_signal_connect(bar, "close", G_CALLBACK(on_close), q);
  g_signal_connect(bar, "key-press-event", G_CALLBACK(on_bar_key), q);
  return bar;
}

}  // namespace

PermissionKeeper::PermissionKeeper(std::string path) : path_(std::move(path)) {
  if (path_.empty()) return;
  g_autofree gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path_.c_str(), &text, &length, nullptr)) return;
  ParsedPermissions parsed = parse_permissions(std::string_view(text, length));
  store_ = PermissionStore(std::move(parsed.entries));
}

void PermissionKeeper::answer(const std::string& origin, const std::string& kind,
                              PermissionAnswer answer) {
  // The store has the answer before the write, so it holds for this run even when the file cannot
  // be written.
  if (store_.set(origin, kind, answer)) save();
}

bool PermissionKeeper::save() const {
  if (path_.empty()) return false;
  g_autofree gchar* dir = g_path_get_dirname(path_.c_str());
  // Succeeds for a folder that already exists; 0700 applies just to folders it creates.
  if (g_mkdir_with_parents(dir, 0700) != 0) return false;
  const std::string text = serialise_permissions(store_.entries());
  // GLib writes a temporary file beside it, syncs it and renames it over the
  // old one: a crash leaves one whole file or the other.
  return g_file_set_contents_full(path_.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  static_cast<GFileSetContentsFlags>(
                                      G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE),
                                  0600, nullptr);
}

namespace {

void on_initialize_notification_permissions(WebKitWebContext* context, gpointer data) {
  const auto& keeper = *static_cast<std::shared_ptr<PermissionKeeper>*>(data);
  GList* allowed = nullptr;
  GList* denied = nullptr;
  for (const PermissionEntry& e : keeper->store().entries()) {
    if (e.kind != "notifications") continue;
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(e.origin.c_str());
    if (!origin) continue;
    if (e.answer == PermissionAnswer::allow)
      allowed = g_list_prepend(allowed, origin);
    else
      denied = g_list_prepend(denied, origin);
  }
  // The lists stay ours after the call, so both are freed below, along with the origin reference
  // each element holds.
  webkit_web_context_initialize_notification_permissions(context, allowed, denied);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace

std::shared_ptr<PermissionKeeper> keep_permissions(WebKitWebContext* context,
                                                   const std::string& data_dir) {
  std::string path;
  if (!data_dir.empty()) {
    g_autofree gchar* p = g_build_filename(data_dir.c_str(), file_name, nullptr);
    path = p;
  }
  auto keeper = std::make_shared<PermissionKeeper>(std::move(path));
  // The closure owns a heap copy of the shared pointer, deleted when the handler is disconnected.
  // The keeper therefore lives as long as the context can call it, whatever the caller does with
  // the returned pointer.
  g_signal_connect_data(
      context, "initialize-notification-permissions",
      G_CALLBACK(on_initialize_notification_permissions),
      new std::shared_ptr<PermissionKeeper>(keeper),
      [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<PermissionKeeper>*>(p); },
      GConnectFlags(0));
  return keeper;
}

void attach_permission_questions(WebKitWebView* view, GtkBox* bars,
                                 std::shared_ptr<PermissionKeeper> keeper,
                                 std::vector<std::string> origins, PermissionTexts texts) {
  auto* q = new Questions(view, std::move(keeper), std::move(origins), std::move(texts));
  // Without a keeper the view gets one of its own that works in memory, so the handlers can use it
  // unchecked.
  if (!q->keeper) q->keeper = std::make_shared<PermissionKeeper>(std::string());
  q->bar = question_bar(q);
  // Registers the address of the member, so q->bar must already be set; GObject nulls it when the
  // bar is finalised.
  g_object_add_weak_pointer(G_OBJECT(q->bar), reinterpret_cast<gpointer*>(&q->bar));
  gtk_box_pack_start(bars, q->bar, FALSE, FALSE, 0);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), q);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), q);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), q);
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_view_key), q);
  // From here the view owns q and deletes it when its object data is cleared.
  g_object_set_data_full(G_OBJECT(view), "telva-permission-questions", q,
                         [](gpointer p) { delete static_cast<Questions*>(p); });
}

}  // namespace shell
