// The WebView2 part of a window: the engine's environment and controller,
// the hooks, the local-content origin and the command bridge.

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <WebView2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "shell/error_page.h"
#include "shell/local_content.h"
#include "shell/win32/webview2_arguments.h"
#include "shell/win32/com.h"
#include "shell/win32/core.h"

namespace shell {

namespace {

using CreateEnvironmentFn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using BrowserVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

struct Loader {
  CreateEnvironmentFn create_environment;
  BrowserVersionFn browser_version;
};

using EnvironmentCompleted =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            &IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
            ICoreWebView2Environment*>;
using ControllerCompleted = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    &IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    HRESULT, ICoreWebView2Controller*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler,
                                   &IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted = Handler<ICoreWebView2NavigationCompletedEventHandler,
                                    &IID_ICoreWebView2NavigationCompletedEventHandler,
                                    ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler,
                                   &IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>;
using WebResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler,
                                     &IID_ICoreWebView2WebResourceRequestedEventHandler,
                                     ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using ScriptAdded = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            &IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            HRESULT, LPCWSTR>;
using ProcessFailed =
    Handler<ICoreWebView2ProcessFailedEventHandler, &IID_ICoreWebView2ProcessFailedEventHandler,
            ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using FullScreenElementChanged =
    Handler<ICoreWebView2ContainsFullScreenElementChangedEventHandler,
            &IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler, ICoreWebView2*,
            IUnknown*>;
using WebMessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler,
                                   &IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                   ICoreWebView2WebMessageReceivedEventArgs*>;

std::string hresult_text(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// Microsoft's loader, shipped beside the program and loaded from there
// only. Loaded at run time so that a missing loader ends in the
// missing-runtime dialog, not in a program that cannot start.
const Loader* loader() {
  static const std::optional<Loader> loaded = []() -> std::optional<Loader> {
    const std::wstring path = program_folder() + L"WebView2Loader.dll";
    HMODULE dll = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!dll) return std::nullopt;
    Loader l{reinterpret_cast<CreateEnvironmentFn>(reinterpret_cast<void*>(
                 GetProcAddress(dll, "CreateCoreWebView2EnvironmentWithOptions"))),
             reinterpret_cast<BrowserVersionFn>(reinterpret_cast<void*>(
                 GetProcAddress(dll, "GetAvailableCoreWebView2BrowserVersionString")))};
    if (!l.create_environment || !l.browser_version) return std::nullopt;
    return l;
  }();
  return loaded ? &*loaded : nullptr;
}

bool runtime_installed(const Loader& l) {
  CoString version;
  return SUCCEEDED(l.browser_version(nullptr, version.put())) && version;
}

// "<LocalAppData>\<identifier>", or nothing, which leaves the engine its
// own default.
std::optional<std::wstring> user_data_folder(const std::string& identifier) {
  PWSTR base = nullptr;
  std::optional<std::wstring> folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base)) && base && *base)
    folder = std::wstring(base) + L"\\" + widen(identifier);
  CoTaskMemFree(base);
  return folder;
}

HRESULT copy_out(const std::wstring& s, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (s.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, s.c_str(), bytes);
  return S_OK;
}

// The environment options, the one way to hand over browser arguments.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, &IID_ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring args) : args_(std::move(args)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override {
    return copy_out(args_, v);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override {
    return set(args_, v);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return copy_out(language_, v); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR v) override { return set(language_, v); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override {
    return copy_out(target_, v);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR v) override {
    return set(target_, v);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
    if (!v) return E_POINTER;
    *v = sso_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL v) override {
    sso_ = v;
    return S_OK;
  }

 private:
  static HRESULT set(std::wstring& field, LPCWSTR v) {
    field = v ? v : L"";
    return S_OK;
  }
  std::wstring args_;
  std::wstring language_;
  std::wstring target_ = TELVA_WEBVIEW2_TARGET_VERSION;
  BOOL sso_ = FALSE;
};

// Finds the window again when the engine calls back: it may be gone.
struct WindowRef {
  std::weak_ptr<AppCore> core;
  std::string label;

  WindowImpl* get(std::shared_ptr<AppCore>& locked) const {
    locked = core.lock();
    return locked ? find_window(*locked, label) : nullptr;
  }
};

std::optional<Url> parsed(const wchar_t* uri) {
  auto url = Url::parse(narrow(uri));
  if (!url) return std::nullopt;
  return std::move(url).value();
}

// What a failed navigation means to the program. An HTTP error status is a
// page, and never gets here.
LoadFailureKind load_failure_kind(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    // Cancelled by the program, or replaced by the next navigation
    // (NavigationCompletedEventArgs.IsSuccess: "the app canceling a
    // navigation or navigating away before the original navigation
    // completed").
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
    // A response that became a download ends so, with HTTP status 0
    // (WebView2Feedback issues 4417, 2163, 5172), and so does a page that
    // calls window.stop() while it loads, with its status, 200
    // (ICoreWebView2NavigationCompletedEventArgs2::get_HttpStatusCode). The
    // two cannot be told from a connection that broke off (5172): the page
    // shown stays, and F5 tries again.
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
      return LoadFailureKind::aborted;
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return LoadFailureKind::network;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return LoadFailureKind::tls;
    default:
      return LoadFailureKind::other;
  }
}

std::string current_source(WindowImpl& impl) {
  CoString source;
  if (impl.view) impl.view->get_Source(source.put());
  return narrow(source.get() ? source.get() : L"");
}

// The page the window shows, as the program names it: behind its own error
// page, the address that failed.
std::string shown_page(WindowImpl& impl) {
  return impl.error_page ? impl.error_page->url : current_source(impl);
}

// An address of the network, which the error page's own document never is.
bool network_address(std::string_view uri) {
  return uri.rfind("https://", 0) == 0 || uri.rfind("http://", 0) == 0;
}

std::string failure_message(const LoadFailureTexts& texts, LoadFailureKind kind) {
  switch (kind) {
    case LoadFailureKind::network:
      return texts.network;
    case LoadFailureKind::tls:
      return texts.tls;
    default:
      return texts.other;
  }
}

// The window's own error page in place of `page.url`, in the window's
// colours: "a navigation to htmlContent as source HTML of a new document",
// whose origin is about:blank (ICoreWebView2::NavigateToString). Its own
// events are no page of the program's; a reload of it loads `page.url`.
bool show_error_page(WindowImpl& impl, ErrorPage page) {
  if (!impl.view || FAILED(impl.view->NavigateToString(widen(page.html).c_str()))) return false;
  impl.error_page_asked = true;
  impl.error_page_navigation.reset();
  impl.error_page = std::move(page);
  return true;
}

ErrorPage error_page_for(WindowImpl& impl, std::string url, std::string_view message,
                         bool retrying) {
  return ErrorPage{std::move(url), error_page_html(impl.texts().error_page, message,
                                                   impl.desc.background, retrying)};
}

// The page for a failed load of `url` that the window tries again by itself.
ErrorPage retrying_failure_page(WindowImpl& impl, std::string url, LoadFailureKind kind) {
  return error_page_for(impl, std::move(url), failure_message(impl.texts().load_failure, kind),
                        true);
}

// Every request to the local-content host is answered here
// (shell/local_content.h): none reaches the network. A request left
// unanswered would go to the network: a failure is the caller's to report.
HRESULT serve_local_content(const AppContext& context, ICoreWebView2Environment* env,
                            ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (HRESULT hr = args->get_Request(request.put()); FAILED(hr) || !request)
    return FAILED(hr) ? hr : E_POINTER;
  CoString uri;
  request->get_Uri(uri.put());
  const LocalContentResponse answer =
      local_content_response(context.assets, context.security, narrow(uri.get() ? uri.get() : L""));
  ComPtr<IStream> stream = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
  if (!stream) return E_OUTOFMEMORY;
  // "The raw response header string delimited by newline"
  // (ICoreWebView2Environment::CreateWebResourceResponse).
  std::wstring headers = L"Content-Type: " + widen(answer.mime_type);
  for (const auto& [name, value] : answer.headers)
    headers += L"\n" + widen(name) + L": " + widen(value);
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT hr = env->CreateWebResourceResponse(
      stream.get(), answer.status, widen(answer.reason).c_str(), headers.c_str(), response.put());
  if (SUCCEEDED(hr)) hr = args->put_Response(response.get());
  return hr;
}

// Pages call chrome.webview.postMessage({cmd: "<name>", id: <any>}) and get
// back a message {id, error}: nothing native ever runs for a page, so every
// call is refused.
HRESULT answer_command(const AppContext& context, const std::string& label, ICoreWebView2* sender,
                       ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoString json, source;
  args->get_WebMessageAsJson(json.put());
  args->get_Source(source.put());
  std::optional<CommandCall> call;
  nlohmann::json reply = nlohmann::json::object();
  const auto message =
      nlohmann::json::parse(narrow(json.get()), nullptr, /*allow_exceptions=*/false);
  if (message.is_object() && message.contains("id")) reply["id"] = message["id"];
  if (message.is_object() && message.contains("cmd") && message["cmd"].is_string()) {
    call = CommandCall{message["cmd"].get<std::string>(), label, label, ""};
    if (auto url = parsed(source.get())) call->origin = url->origin();
  }
  reply["error"] = command_refusal(context.permissions, call);
  const std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  sender->PostWebMessageAsJson(widen(text).c_str());
  return S_OK;
}

// The first content, once every page script is registered: a document
// created earlier would run without them.
// A first navigation that fails never completes, and the window would never
// show: that ends the start.
void load_first_content(WindowImpl& impl) {
  if (!impl.view || impl.scripts_pending != 0) return;
  // A web view made again for a page that hung past the bound: the error
  // page, or the page itself when that cannot be shown.
  // A page asked for meanwhile comes after it.
  if (auto error = std::exchange(impl.first_error_page, std::nullopt)) {
    std::string url = error->url;
    if (show_error_page(impl, std::move(*error)) && !impl.first_page) return;
    if (!impl.first_page) impl.first_page = std::move(url);
  }
  const std::string page =
      std::exchange(impl.first_page, std::nullopt).value_or(impl.first_content);
  if (HRESULT hr = impl.view->Navigate(widen(page).c_str()); FAILED(hr))
    if (auto core = impl.core.lock())
      core->fail(Error{"cannot load the first page (" + hresult_text(hr) + ")"});
}

std::optional<Error> restart_engine(const std::shared_ptr<AppCore>& core, WindowImpl& impl,
                                    bool browser_exited, std::optional<ErrorPage> error = {});

// Right after a copy was killed the engine may refuse to start (WebView2Feedback
// issues 2495, ERROR_INVALID_STATE, and 2065, ERROR_BUSY) or abort its start,
// and start when asked again: it is, once, after a pause. True when it will be.
bool retry_engine_start(WindowImpl& w, HRESULT hr) {
  constexpr UINT pause_ms = 500;
  const bool passing = hr == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) ||
                       hr == HRESULT_FROM_WIN32(ERROR_BUSY) || hr == E_ABORT;
  if (!passing || w.engine_retried) return false;
  w.engine_retried = true;
  close_webview(w);
  return SetTimer(w.hwnd, engine_retry_timer, pause_ms, nullptr) != 0;
}

// ---- The engine's events, one function each ----
// Each runs on the main thread, for a window that still exists.

HRESULT navigation_starting(WindowImpl& w, ICoreWebView2NavigationStartingEventArgs* args) {
  CoString uri;
  // Whatever cannot be read cannot be compared with anything: it stays out.
  if (FAILED(args->get_Uri(uri.put()))) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  const std::string address = narrow(uri.get());
  UINT64 id = 0;
  args->get_NavigationId(&id);
  if (!network_address(address)) {
    // The error page's own document, the first to start after it was asked
    // for: neither the hook's to decide nor a page of the program's.
    if (std::exchange(w.error_page_asked, false)) {
      w.error_page_navigation = id;
      return S_OK;
    }
    // F5 on the error page (NavigationKind RELOAD: "initiated by reload"):
    // the address that failed, at once, in place of the page's own text.
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    ComPtr<ICoreWebView2NavigationStartingEventArgs3> args3;
    if (w.error_page &&
        SUCCEEDED(args->QueryInterface(IID_ICoreWebView2NavigationStartingEventArgs3,
                                       reinterpret_cast<void**>(args3.put()))) &&
        SUCCEEDED(args3->get_NavigationKind(&kind)) &&
        kind == COREWEBVIEW2_NAVIGATION_KIND_RELOAD) {
      args->put_Cancel(TRUE);
      if (auto failed = Url::parse(w.error_page->url)) (void)w.window().navigate(*failed);
      return S_OK;
    }
  }
  if (!w.main_frame_navigation(address)) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  w.navigations[id] = address;
  // The address this navigation goes to: the web view's own source
  // changes only later, at SourceChanged.
  w.page_started(address);
  return S_OK;
}

HRESULT navigation_completed(WindowImpl& w, ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL success = TRUE;
  args->get_IsSuccess(&success);
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_WebErrorStatus(&status);
  UINT64 id = 0;
  args->get_NavigationId(&id);
  if (w.error_page_navigation == id) {
    // The error page is there, or was replaced on its way.
    w.error_page_navigation.reset();
    w.error_page_loaded();
    return S_OK;
  }
  std::optional<std::string> uri;
  if (auto it = w.navigations.find(id); it != w.navigations.end()) {
    uri = std::move(it->second);
    w.navigations.erase(it);
  }
  int http = 0;
  ComPtr<ICoreWebView2NavigationCompletedEventArgs2> args2;
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2NavigationCompletedEventArgs2,
                                     reinterpret_cast<void**>(args2.put()))))
    args2->get_HttpStatusCode(&http);
  // An HTTP error status is a page the server sent, not a failure.
  const bool page = success || http >= 400;
  const LoadFailureKind kind = load_failure_kind(status);
  if (!page && kind == LoadFailureKind::aborted) {
    // Stopped: the page shown stays (a stopped document that arrived
    // is that page now); no page has finished.
    if (uri && http != 0) w.loaded_page = *uri;
    (void)w.page_failed(LoadFailure{kind, uri.value_or(current_source(w)), http});
    // The first content's own navigation has ended all the same; a
    // page asked for meanwhile would otherwise wait for an end that
    // may never come.
    if (uri) w.load_ended(*uri);
    return S_OK;
  }
  if (!uri) uri = current_source(w);
  if (page) w.loaded_page = *uri;
  const bool on_error_page = std::exchange(w.error_page, std::nullopt).has_value();
  // The engine's error page is already there; it stays unless the window
  // says it tries again by itself.
  LoadFailureResponse response = LoadFailureResponse::error_page;
  if (!page) response = w.page_failed(LoadFailure{kind, *uri, http});
  const std::string failed = *uri;
  w.page_finished(std::move(*uri));
  if (response == LoadFailureResponse::error_page_retrying) {
    (void)show_error_page(w, retrying_failure_page(w, failed, kind));
  } else if (response == LoadFailureResponse::handled && on_error_page) {
    // F5 on the error page failed while the window's own try is under way:
    // the page comes back, unless the hook sent the window elsewhere
    // (navigations it asks for run after this).
    const int asked = w.loads_asked;
    const WindowRef ref{std::static_pointer_cast<AppCore>(w.core.lock()), w.label};
    App(ref.core.lock()).run_on_main_thread([ref, failed, kind, asked] {
      std::shared_ptr<AppCore> locked;
      WindowImpl* impl = ref.get(locked);
      if (!impl || impl->loads_asked != asked || impl->error_page) return;
      (void)show_error_page(*impl, retrying_failure_page(*impl, failed, kind));
    });
  }
  return S_OK;
}

// A denied request is marked handled, so the engine opens nothing; an
// allowed one is left to the engine's default pop-up.
HRESULT new_window_requested(WindowImpl& w, ICoreWebView2NewWindowRequestedEventArgs* args) {
  CoString uri;
  args->get_Uri(uri.put());
  if (!w.new_window_asked(narrow(uri.get() ? uri.get() : L""))) args->put_Handled(TRUE);
  return S_OK;
}

HRESULT web_resource_requested(WindowImpl& w, AppCore& core,
                               ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!w.environment) return S_OK;
  if (HRESULT hr = serve_local_content(core.context, w.environment.get(), args); FAILED(hr))
    core.fail(Error{"cannot serve the local content (" + hresult_text(hr) + ")"});
  return S_OK;
}

// The main frame's renderer (COREWEBVIEW2_PROCESS_FAILED_KIND: the
// frame-only kind "does not affect the top-level document"), and the hook
// decides what follows. After an exit the engine shows its error page and
// "you can use the Reload method". A hung one is reported "every few
// seconds until the renderer process has become responsive again" (the
// same reference): each report goes to the hook, which keeps the page while
// it may answer yet; Microsoft's sample recreates the web view for one that
// does not, which gives the page a new process, and a hung process would
// show no error page either. A browser process that died took the web view
// with it: start the engine again. Restarts run outside the engine's call.
HRESULT process_failed(WindowImpl& w, const std::shared_ptr<AppCore>& core, const WindowRef& ref,
                       ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  const bool exited = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  const bool hung = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  std::optional<ErrorPage> error;
  if (exited || hung) {
    const std::string page = shown_page(w);
    const ProcessEndResponse response = w.process_ended(
        ProcessEnd{exited ? ProcessEndKind::crashed : ProcessEndKind::unresponsive, page});
    const bool retrying = response == ProcessEndResponse::error_page_retrying;
    if (exited) {
      if (response == ProcessEndResponse::reload) {
        // Behind the window's own error page the page is its address.
        if (w.error_page)
          sender->Navigate(widen(page).c_str());
        else
          sender->Reload();
      } else if (retrying) {
        (void)show_error_page(w, error_page_for(w, page, w.texts().process_end.crashed, true));
      }
      return S_OK;
    }
    // A hung page may answer yet; the engine says so again if not.
    if (response == ProcessEndResponse::keep) return S_OK;
    if (response != ProcessEndResponse::reload)
      error = error_page_for(w, page, w.texts().process_end.unresponsive, retrying);
  } else if (!browser) {
    return S_OK;
  }
  App(core).run_on_main_thread([ref, browser, error = std::move(error)]() mutable {
    std::shared_ptr<AppCore> locked;
    if (WindowImpl* w = ref.get(locked))
      if (auto failure = restart_engine(locked, *w, browser, std::move(error)))
        locked->fail(std::move(*failure));
  });
  return S_OK;
}

HRESULT script_added(WindowImpl& w, AppCore& core, HRESULT result) {
  if (FAILED(result)) {
    core.fail(Error{"cannot add the page script (" + hresult_text(result) + ")"});
    return S_OK;
  }
  if (--w.scripts_pending == 0) load_first_content(w);
  return S_OK;
}

// ---- Registration ----

Result<> attach_check(HRESULT hr) {
  if (FAILED(hr)) return Error{"cannot attach to the web view (" + hresult_text(hr) + ")"};
  return ok();
}

// A handler of type `H` whose engine call finds the window again first, and
// calls `on(window, core, args...)` while it exists.
template <class H, class On>
ComPtr<typename H::Interface> for_window(const WindowRef& ref, On on) {
  return ComPtr<typename H::Interface>::adopt(H::make([ref, on](auto... args) -> HRESULT {
    std::shared_ptr<AppCore> locked;
    WindowImpl* w = ref.get(locked);
    if (!w) return S_OK;
    return on(*w, locked, args...);
  }));
}

// `add` is the view's add_<Event>; the view keeps the handler, and the
// registration lasts as long as the view.
template <class H, class Add, class On>
Result<> listen(ICoreWebView2& view, Add add, const WindowRef& ref, On on) {
  ComPtr<typename H::Interface> handler = for_window<H>(ref, std::move(on));
  EventRegistrationToken token;
  return attach_check((view.*add)(handler.get(), &token));
}

// Developer tools and zoom stay off, or the window does not run; pinch zoom
// too (on by default: ICoreWebView2Settings5), where the runtime has it.
Result<> configure(WindowImpl& impl) {
  ComPtr<ICoreWebView2Controller2> controller2;
  if (SUCCEEDED(impl.controller->QueryInterface(IID_ICoreWebView2Controller2,
                                                reinterpret_cast<void**>(controller2.put())))) {
    const Rgba& c = impl.desc.background;
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.a, c.r, c.g, c.b});
  }
  ComPtr<ICoreWebView2Settings> settings;
  if (auto r = attach_check(impl.view->get_Settings(settings.put())); !r) return r;
  if (!settings) return attach_check(E_POINTER);
  if (auto r = attach_check(settings->put_AreDevToolsEnabled(FALSE)); !r) return r;
  if (auto r = attach_check(settings->put_IsZoomControlEnabled(FALSE)); !r) return r;
  ComPtr<ICoreWebView2Settings5> settings5;
  if (FAILED(settings->QueryInterface(IID_ICoreWebView2Settings5,
                                      reinterpret_cast<void**>(settings5.put()))))
    return ok();
  return attach_check(settings5->put_IsPinchZoomEnabled(FALSE));
}

Result<> listen_to_navigations(ICoreWebView2& view, const WindowRef& ref) {
  if (auto r = listen<NavigationStarting>(view, &ICoreWebView2::add_NavigationStarting, ref,
                                          [](WindowImpl& w, auto&, ICoreWebView2*, auto* args) {
                                            return navigation_starting(w, args);
                                          });
      !r)
    return r;
  if (auto r = listen<NavigationCompleted>(view, &ICoreWebView2::add_NavigationCompleted, ref,
                                           [](WindowImpl& w, auto&, ICoreWebView2*, auto* args) {
                                             return navigation_completed(w, args);
                                           });
      !r)
    return r;
  return listen<NewWindowRequested>(view, &ICoreWebView2::add_NewWindowRequested, ref,
                                    [](WindowImpl& w, auto&, ICoreWebView2*, auto* args) {
                                      return new_window_requested(w, args);
                                    });
}

// Every request to the local-content host, on either scheme, is answered
// here, from every frame: the deprecated filter sees only the main frame and
// frames of its origin (ICoreWebView2_22: the kinds reach "different origin
// iframes"); it serves a runtime older than that interface.
Result<> serve_local_host(ICoreWebView2& view, const WindowRef& ref) {
  ComPtr<ICoreWebView2_22> view22;
  if (FAILED(view.QueryInterface(IID_ICoreWebView2_22, reinterpret_cast<void**>(view22.put()))))
    view22.reset();
  for (const char* scheme : {"http", "https"}) {
    const std::wstring filter = widen(scheme) + L"://" + widen(local_content_host) + L"/*";
    const HRESULT hr = view22 ? view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                                    filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                              : view.AddWebResourceRequestedFilter(
                                    filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (auto r = attach_check(hr); !r) return r;
  }
  return listen<WebResourceRequested>(view, &ICoreWebView2::add_WebResourceRequested, ref,
                                      [](WindowImpl& w, auto& core, ICoreWebView2*, auto* args) {
                                        return web_resource_requested(w, *core, args);
                                      });
}

Result<> answer_commands(ICoreWebView2& view, const WindowRef& ref) {
  return listen<WebMessageReceived>(
      view, &ICoreWebView2::add_WebMessageReceived, ref,
      [](WindowImpl& w, auto& core, ICoreWebView2* sender, auto* args) {
        return answer_command(core->context, w.label, sender, args);
      });
}

// The engine makes a page's full-screen element only as large as the web
// view, and leaves the window to the host (add_ContainsFullScreenElementChanged:
// the listener "may resize the WebView in response"): the window goes to full
// screen with it, as a browser's does.
Result<> follow_fullscreen(ICoreWebView2& view, const WindowRef& ref) {
  return listen<FullScreenElementChanged>(
      view, &ICoreWebView2::add_ContainsFullScreenElementChanged, ref,
      [](WindowImpl& w, auto&, ICoreWebView2* sender, IUnknown*) {
        BOOL on = FALSE;
        if (SUCCEEDED(sender->get_ContainsFullScreenElement(&on))) w.page_fullscreen(on != FALSE);
        return S_OK;
      });
}

Result<> watch_processes(ICoreWebView2& view, const WindowRef& ref) {
  return listen<ProcessFailed>(view, &ICoreWebView2::add_ProcessFailed, ref,
                               [ref](WindowImpl& w, auto& core, ICoreWebView2* sender, auto* args) {
                                 return process_failed(w, core, ref, sender, args);
                               });
}

// The scripts last: their completions may start the first page.
Result<> add_page_scripts(WindowImpl& impl, const SecuritySettings& security,
                          const WindowRef& ref) {
  for (const std::string& script :
       document_start_scripts(security, impl.desc.document_start_scripts)) {
    ++impl.scripts_pending;
    auto added =
        for_window<ScriptAdded>(ref, [](WindowImpl& w, auto& core, HRESULT result, LPCWSTR) {
          return script_added(w, *core, result);
        });
    if (HRESULT hr =
            impl.view->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), added.get());
        FAILED(hr))
      return Error{"cannot add the page script (" + hresult_text(hr) + ")"};
  }
  return ok();
}

// The controller is ready: settings, hooks, scripts, then the first page.
// Every registration must hold: a window without its navigation hook, or
// with its page script missing, would run unguarded.
Result<> attach(WindowImpl& impl, const std::shared_ptr<AppCore>& core,
                ICoreWebView2Controller* controller) {
  impl.controller = ComPtr<ICoreWebView2Controller>::share(controller);
  HRESULT hr = controller->get_CoreWebView2(impl.view.put());
  if (FAILED(hr) || !impl.view) return attach_check(FAILED(hr) ? hr : E_POINTER);
  if (auto r = configure(impl); !r) return r;
  // One made again while the window is minimised starts hidden.
  if (impl.minimised) controller->put_IsVisible(FALSE);
  resize_webview(impl);
  const WindowRef ref{core, impl.label};
  ICoreWebView2& view = *impl.view.get();
  for (auto step : {listen_to_navigations, serve_local_host, answer_commands, follow_fullscreen,
                    watch_processes})
    if (auto r = step(view, ref); !r) return r;
  if (auto r = add_page_scripts(impl, core->context.security, ref); !r) return r;
  impl.engine_retried = false;  // a later start may be refused once again
  load_first_content(impl);
  return ok();
}

}  // namespace

void WindowImpl::load_impl(const std::string& href) {
  ++loads_asked;
  // The gate opens only once the engine has finished a page: a view is
  // there, unless the engine is being started again, whose new web view
  // then loads it.
  if (view)
    view->Navigate(widen(href).c_str());
  else
    first_page = href;
}

Result<> start_webview(const std::shared_ptr<AppCore>& core, WindowImpl& impl) {
  const Loader* l = loader();
  if (!l || !runtime_installed(*l)) {
    show_missing_runtime_dialog();
    return Error{"could not find the WebView2 runtime"};
  }
  const std::optional<std::wstring> data = user_data_folder(core->context.identifier);
  ComPtr<ICoreWebView2EnvironmentOptions> options = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(widen(webview2_browser_arguments(impl.desc))));

  const WindowRef ref{core, impl.label};
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> on_environment =
      ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::adopt(
          EnvironmentCompleted::make([ref](HRESULT result, ICoreWebView2Environment* env) {
            std::shared_ptr<AppCore> locked;
            WindowImpl* w = ref.get(locked);
            if (!w || w->closing) return S_OK;
            if (FAILED(result) || !env) {
              if (!retry_engine_start(*w, result))
                locked->fail(
                    Error{"cannot start the WebView2 runtime (" + hresult_text(result) + ")"});
              return S_OK;
            }
            w->environment = ComPtr<ICoreWebView2Environment>::share(env);
            ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> on_controller =
                ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::adopt(
                    ControllerCompleted::make([ref](HRESULT result,
                                                    ICoreWebView2Controller* controller) {
                      std::shared_ptr<AppCore> locked;
                      WindowImpl* w = ref.get(locked);
                      // Late: the window is gone or going, or has its
                      // controller, and the engine calls again (WebView2Feedback
                      // issue 3837).
                      if (!w || w->closing || w->controller) {
                        if (controller) controller->Close();
                        return S_OK;
                      }
                      if (FAILED(result) || !controller) {
                        if (!retry_engine_start(*w, result))
                          locked->fail(
                              Error{"cannot create the web view (" + hresult_text(result) + ")"});
                        return S_OK;
                      }
                      if (auto r = attach(*w, locked, controller); !r) locked->fail(r.error());
                      return S_OK;
                    }));
            const HRESULT hr = env->CreateCoreWebView2Controller(w->hwnd, on_controller.get());
            if (FAILED(hr) && !retry_engine_start(*w, hr))
              locked->fail(Error{"cannot create the web view (" + hresult_text(hr) + ")"});
            return S_OK;
          }));
  const HRESULT hr = l->create_environment(nullptr, data ? data->c_str() : nullptr, options.get(),
                                           on_environment.get());
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    show_missing_runtime_dialog();
    return Error{"could not find the WebView2 runtime"};
  }
  if (FAILED(hr)) return Error{"cannot start the WebView2 runtime (" + hresult_text(hr) + ")"};
  return ok();
}

void retry_webview(WindowImpl& impl) {
  auto core = std::static_pointer_cast<AppCore>(impl.core.lock());
  if (!core || impl.closing) return;
  if (auto r = start_webview(core, impl); !r) core->fail(r.error());
}

void resize_webview(WindowImpl& impl) {
  // A minimised window's client area is empty: the view keeps its size.
  if (!impl.controller || !impl.hwnd || IsIconic(impl.hwnd)) return;
  RECT r;
  GetClientRect(impl.hwnd, &r);
  impl.controller->put_Bounds(r);
}

// A controller made in a hidden window stays blank, and takes no clicks,
// when the window is shown later, unless it is told that it is visible and
// given its bounds again (WebView2Feedback issues 4763, 1077, 2983).
void webview_shown(WindowImpl& impl) {
  if (!impl.controller || IsIconic(impl.hwnd)) return;
  impl.controller->put_IsVisible(TRUE);
  resize_webview(impl);
}

// A web view in a minimised window gets no window messages and goes on
// rendering; hidden, the page is told so (visibilitychange) and the engine
// throttles it and frees memory (ICoreWebView2Controller::get_IsVisible).
// Only hidden: its timers and media go on, unlike a suspended one's.
void webview_minimised(WindowImpl& impl, bool minimised) {
  if (minimised == impl.minimised) return;
  impl.minimised = minimised;
  if (impl.controller) impl.controller->put_IsVisible(minimised ? FALSE : TRUE);
}

void webview_window_moved(WindowImpl& impl) {
  if (impl.controller) impl.controller->NotifyParentWindowPositionChanged();
}

void focus_webview(WindowImpl& impl) {
  if (impl.controller) impl.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

namespace {

// A new engine for the window after the browser process ended, or a new
// web view, and with it a new renderer, for a page that hangs. A shown
// window opens it on the page it showed (on the splash page, a move the
// page's lifecycle would take for one through the history); a hidden one
// on the splash page first, then that page. A browser that keeps dying ends
// the program with the report; the hook bounds the other.
std::optional<Error> restart_engine(const std::shared_ptr<AppCore>& core, WindowImpl& impl,
                                    bool browser_exited, std::optional<ErrorPage> error) {
  // As the page's renderer: at most three within a minute. Ends far apart
  // are each survived.
  constexpr std::size_t most_restarts = 3;
  constexpr std::chrono::seconds restart_window{60};
  if (browser_exited) {
    const auto now = std::chrono::steady_clock::now();
    std::deque<std::chrono::steady_clock::time_point>& restarts = impl.engine_restarts;
    while (!restarts.empty() && now - restarts.front() >= restart_window) restarts.pop_front();
    if (restarts.size() >= most_restarts) return Error{"the WebView2 browser process keeps ending"};
    restarts.push_back(now);
  }
  std::string page = std::move(impl.loaded_page);
  // Behind the window's own error page, its address is the page.
  if (!error && impl.error_page) page = impl.error_page->url;
  close_webview(impl);
  impl.navigations.clear();
  impl.scripts_pending = 0;
  impl.error_page.reset();
  impl.error_page_asked = false;
  impl.error_page_navigation.reset();
  if (error) {
    // The new web view opens on the error page, whatever was asked for.
    impl.loaded_page = std::move(page);
    impl.first_error_page = std::move(error);
    impl.first_page.reset();
    (void)impl.first_load_again();
    impl.first_load_skipped();
    if (auto r = start_webview(core, impl); !r) return r.error();
    return std::nullopt;
  }
  // A page asked for meanwhile replaces the one shown.
  std::optional<std::string> asked = impl.first_load_again();
  if (!asked && !page.empty() && page != impl.first_content) asked = std::move(page);
  if (asked && IsWindowVisible(impl.hwnd)) {
    impl.first_page = std::move(asked);
    impl.first_load_skipped();
  } else if (asked) {
    impl.navigate_now(*asked);
  }
  if (auto r = start_webview(core, impl); !r) return r.error();
  return std::nullopt;
}

}  // namespace

void close_webview(WindowImpl& impl) {
  impl.view.reset();
  if (impl.controller) impl.controller->Close();
  impl.controller.reset();
  impl.environment.reset();
}

}  // namespace shell
