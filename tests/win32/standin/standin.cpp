// A test-only WebView2Loader.dll: the engine's objects in this process,
// modelling only what Microsoft's WebView2 documentation states, so that the
// program's engine half runs under Wine. Every call is logged with its
// arguments and thread to the file named by TELVA_STANDIN_LOG; a test drives
// the engine's side (completing navigations, raising events, failing the
// start) through the named pipe named by TELVA_STANDIN_PIPE.
//
// Sources, cited at each behaviour below:
//  [threads]  learn.microsoft.com/microsoft-edge/webview2/concepts/threading-model
//  [nav]      learn.microsoft.com/microsoft-edge/webview2/concepts/navigation-events
//  [redirect] .../reference/win32/icorewebview2 (add_NavigationStarting: "Redirects
//             raise this event as well, and the navigation id is the same as the
//             original one") and .../icorewebview2navigationstartingeventargs (IsRedirected)
//  [completed] .../reference/win32/icorewebview2navigationcompletedeventargs
//  [script]
//  .../dotnet/api/microsoft.web.webview2.core.corewebview2.addscripttoexecuteondocumentcreatedasync
//  [filter]   .../dotnet/api/microsoft.web.webview2.core.corewebview2.addwebresourcerequestedfilter
//  [kinds]    .../reference/win32/icorewebview2_22
//  (AddWebResourceRequestedFilterWithRequestSourceKinds:
//             filters "for service workers, shared workers and different origin
//             iframes"), .../corewebview2webresourcerequestsourcekinds (Document:
//             "from main page including dedicated workers, iframes"); the deprecated
//             filter "does not behave as expected for iframes" (the page above), and a
//             report: WebView2Feedback issue 2341 (requests of an iframe's content
//             raise no event)
//  [close]    .../dotnet/api/microsoft.web.webview2.core.corewebview2controller.close
//  [failed]   .../dotnet/api/microsoft.web.webview2.core.corewebview2processfailedkind
//  [hung]     .../reference/win32/icorewebview2processfailedeventargs and the
//             COREWEBVIEW2_PROCESS_FAILED_KIND reference (RENDER_PROCESS_UNRESPONSIVE:
//             the event "will continue to be raised every few seconds until the
//             renderer process has become responsive again")
//  [string]   .../reference/win32/icorewebview2 (NavigateToString: "Initiates a
//             navigation to htmlContent as source HTML of a new document ... The
//             origin of the new page is about:blank")
//  [focus]    .../reference/win32/icorewebview2controller (MoveFocus)
//  [kind]     .../reference/win32/icorewebview2navigationstartingeventargs3 (NavigationKind)
//             and .../reference/win32/icorewebview2settings3 (AreBrowserAcceleratorKeysEnabled)
//  [status]   .../reference/win32/icorewebview2navigationcompletedeventargs2 (HttpStatusCode)
//  [download] github.com/MicrosoftEdge/WebView2Feedback issues 4417, 2163, 5172
//  [failedevt] .../dotnet/api/microsoft.web.webview2.core.corewebview2.processfailed
//  [retry]    github.com/MicrosoftEdge/WebView2Feedback issue 3837
//  [once]     a report: WebView2Feedback issues 2495 (right after a killed copy, the
//             controller's creation fails with 0x8007139F, ERROR_INVALID_STATE) and
//             2065 (a restart fails it with 0x800700AA, ERROR_BUSY); a later try
//             succeeds
//  [frames]   .../reference/win32/icorewebview2 (add_NavigationStarting: "when the
//             WebView main frame is requesting permission to navigate";
//             add_FrameNavigationStarting: "when a child frame in the WebView
//             requests permission to navigate")
//  [scriptref] .../reference/win32/icorewebview2 (AddScriptToExecuteOnDocumentCreated:
//             "applied to all future top level document and child frame navigations")
//  [visible]  .../reference/win32/icorewebview2controller (get_IsVisible: "If
//             IsVisible is set to FALSE, the WebView is transparent and is not
//             rendered"; "WebView as a child window does not get window messages
//             when the top window is minimized or restored"), and a report:
//             WebView2Feedback issues 4879 and 2681 (visibilitychange never fires
//             for a minimised window otherwise)
//  [fullscreen] .../reference/win32/icorewebview2 (add_ContainsFullScreenElementChanged:
//             "An HTML element inside the WebView may enter fullscreen to the size
//             of the WebView or leave fullscreen"; the listener "may resize the
//             WebView in response"; get_ContainsFullScreenElement)
//  [pinch]    .../reference/win32/icorewebview2settings5 (IsPinchZoomEnabled: "It
//             defaults to TRUE")
//  [hidden]   a report: github.com/MicrosoftEdge/WebView2Feedback issues 4763
//             (open: created in a hidden window, navigated, SW_SHOW at
//             NavigationCompleted: blank, takes no clicks; "this never worked"),
//             1077 and 2983; the cure reported there: put_IsVisible(TRUE) and the
//             bounds again once the parent is shown

#include <windows.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "standin_stubs.h"

namespace standin {

// ---- Log ----

std::mutex log_mutex;
FILE* log_file = nullptr;
DWORD ui_thread = 0;
std::atomic<int> unexpected_calls{0}, wrong_thread_calls{0}, double_releases{0},
    calls_after_release{0};

std::string narrow(const wchar_t* w) {
  if (!w) return "(null)";
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring widen(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  return w;
}

void open_log() {
  if (log_file) return;
  wchar_t path[MAX_PATH];
  if (GetEnvironmentVariableW(L"TELVA_STANDIN_LOG", path, MAX_PATH) && *path)
    log_file = _wfopen(path, L"ab");
}

std::string thread_name() {
  const DWORD t = GetCurrentThreadId();
  if (t == ui_thread) return "ui";
  return "thread " + std::to_string(t);
}

void write_line(const std::string& line) {
  if (!log_file) return;
  std::fputs(line.c_str(), log_file);
  std::fputc('\n', log_file);
  std::fflush(log_file);
}

void log(const std::string& text) {
  std::lock_guard<std::mutex> lock(log_mutex);
  write_line("[" + thread_name() + "] " + text);
}

HRESULT unexpected(const char* what) {
  ++unexpected_calls;
  log(std::string("unexpected call ") + what);
  return E_NOTIMPL;
}

std::string hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// Every modelled method starts here: logged, and refused off the UI thread.
// [threads]: "requests into the WebView2 must be done on that thread"; a
// single-threaded apartment's object called from another thread answers
// RPC_E_WRONG_THREAD.
HRESULT enter(const std::string& call) {
  log(call);
  if (GetCurrentThreadId() != ui_thread) {
    ++wrong_thread_calls;
    log("wrong thread: " + call);
    return RPC_E_WRONG_THREAD;
  }
  return S_OK;
}

// An out-parameter filled as the interfaces' getters do.
template <class T, class V>
HRESULT give(const V& value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT copy_out(const std::wstring& s, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
  return S_OK;
}

// ---- The UI thread's queue ----

constexpr UINT run_posted = WM_APP + 0x57;
HWND dispatcher = nullptr;

LRESULT CALLBACK dispatcher_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == run_posted) {
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lparam));
    (*fn)();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// [threads]: "All callbacks occur on that thread"; completions and events
// come later, through the program's message loop, never inside the call.
void post(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  if (!dispatcher || !PostMessageW(dispatcher, run_posted, 0, reinterpret_cast<LPARAM>(heap)))
    delete heap;
}

// ---- Objects, counted ----

struct Tracked {
  const char* kind;
  ULONG refs = 1;
  bool released = false;
};
std::set<Tracked*> live;  // UI thread, or guarded by log_mutex elsewhere

// IUnknown over one generated stub. Objects are never freed: a released one
// stays, marked, so that a later AddRef or Release on it is seen.
template <class Stub>
class Object : public Stub, public Tracked {
 public:
  Object(const char* k, std::vector<const IID*> iids) : iids_(std::move(iids)) {
    kind = k;
    std::lock_guard<std::mutex> lock(log_mutex);
    live.insert(this);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    bool known = IsEqualIID(riid, IID_IUnknown);
    for (const IID* iid : iids_) known = known || IsEqualIID(riid, *iid);
    if (!known) {
      wchar_t text[64];
      StringFromGUID2(riid, text, 64);
      log(std::string(kind) + "::QueryInterface " + narrow(text) + " -> E_NOINTERFACE");
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<Stub*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    if (released) {
      ++calls_after_release;
      log(std::string("AddRef on released ") + kind);
    }
    return ++refs;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    if (refs == 0) {
      ++double_releases;
      log(std::string("double release of ") + kind);
      return 0;
    }
    if (--refs == 0) {
      released = true;
      {
        std::lock_guard<std::mutex> lock(log_mutex);
        live.erase(this);
      }
      final_release();
    }
    return refs;
  }

 protected:
  virtual void final_release() {}

  // A property read, logged as "<kind>::<getter>".
  template <class V, class T>
  HRESULT give_property(const char* getter, const V& value, T* out) {
    if (HRESULT hr = enter(std::string(kind) + "::" + getter)) return hr;
    return give(value, out);
  }
  HRESULT give_property(const char* getter, const std::wstring& value, LPWSTR* out) {
    if (HRESULT hr = enter(std::string(kind) + "::" + getter)) return hr;
    return copy_out(value, out);
  }
  // A property write, logged as "<kind>::<setter> <value>".
  HRESULT take_property(const char* setter, BOOL& field, BOOL value) {
    if (HRESULT hr = enter(std::string(kind) + "::" + setter + " " + std::to_string(value)))
      return hr;
    field = value;
    return S_OK;
  }

 private:
  std::vector<const IID*> iids_;
};

template <class T>
T* add_ref(T* p) {
  if (p) p->AddRef();
  return p;
}

// ---- What the test asked for at start ----

struct StartConfig {
  HRESULT environment = S_OK;
  HRESULT controller = S_OK;
  // [once]: the first creation only fails.
  HRESULT environment_once = S_OK;
  HRESULT controller_once = S_OK;
  bool hold_scripts = false;
  HRESULT get_core_webview = S_OK;
  std::string fail_add;  // an add_* registration that fails: its event name
  HRESULT fail_filter = S_OK;
  std::set<std::string> fail_calls;  // modelled calls that answer E_FAIL
};
StartConfig config;

HRESULT parse_hresult(const std::string& s) {
  return static_cast<HRESULT>(std::stoul(s, nullptr, 0));
}

void parse_config(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    const auto eq = word.find('=');
    const std::string key = word.substr(0, eq),
                      value = eq == std::string::npos ? "" : word.substr(eq + 1);
    if (key == "environment")
      config.environment = parse_hresult(value);
    else if (key == "controller")
      config.controller = parse_hresult(value);
    else if (key == "environment_once")
      config.environment_once = parse_hresult(value);
    else if (key == "controller_once")
      config.controller_once = parse_hresult(value);
    else if (key == "scripts" && value == "hold")
      config.hold_scripts = true;
    else if (key == "get_CoreWebView2")
      config.get_core_webview = parse_hresult(value);
    else if (key == "fail_add")
      config.fail_add = value;
    else if (key == "filter")
      config.fail_filter = parse_hresult(value);
    else if (key == "fail_call")
      config.fail_calls.insert(value);
  }
}

// A call the test asked to fail: every one of them may, as any COM call may.
HRESULT injected(const std::string& call) {
  if (!config.fail_calls.count(call)) return S_OK;
  log("failed as asked: " + call);
  return E_FAIL;
}

// ---- Event arguments ----

class NavigationStartingArgs final : public Object<StubICoreWebView2NavigationStartingEventArgs3> {
 public:
  NavigationStartingArgs(std::wstring uri, UINT64 id, bool user, COREWEBVIEW2_NAVIGATION_KIND kind,
                         bool redirected)
      : Object("NavigationStartingEventArgs",
               standin_iidsICoreWebView2NavigationStartingEventArgs3()),
        uri_(std::move(uri)),
        id_(id),
        user_(user),
        kind_(kind),
        redirected_(redirected) {}
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override {
    return give_property("get_IsRedirected", redirected_, v);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* v) override {
    return give_property("get_NavigationKind", kind_, v);
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    return give_property("get_Uri", uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    return give_property("get_NavigationId", id_, id);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    return give_property("get_IsUserInitiated", user_, v);
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    return take_property("put_Cancel", cancel_, cancel);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    return give_property("get_Cancel", cancel_, cancel);
  }
  BOOL cancel_ = FALSE;

 private:
  std::wstring uri_;
  UINT64 id_;
  BOOL user_;
  COREWEBVIEW2_NAVIGATION_KIND kind_;
  BOOL redirected_;
};

class SourceChangedArgs final : public Object<StubICoreWebView2SourceChangedEventArgs> {
 public:
  explicit SourceChangedArgs(bool new_document)
      : Object("SourceChangedEventArgs", standin_iidsICoreWebView2SourceChangedEventArgs()),
        new_document_(new_document) {}
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* v) override {
    return give_property("get_IsNewDocument", new_document_, v);
  }

 private:
  BOOL new_document_;
};

class ContentLoadingArgs final : public Object<StubICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(UINT64 id, bool error_page)
      : Object("ContentLoadingEventArgs", standin_iidsICoreWebView2ContentLoadingEventArgs()),
        id_(id),
        error_page_(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* v) override {
    return give_property("get_IsErrorPage", error_page_, v);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    return give_property("get_NavigationId", id_, v);
  }

 private:
  UINT64 id_;
  BOOL error_page_;
};

class NavigationCompletedArgs final
    : public Object<StubICoreWebView2NavigationCompletedEventArgs2> {
 public:
  NavigationCompletedArgs(UINT64 id, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http)
      : Object("NavigationCompletedEventArgs",
               standin_iidsICoreWebView2NavigationCompletedEventArgs2()),
        id_(id),
        success_(success),
        status_(status),
        http_(http) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
    return give_property("get_IsSuccess", success_, v);
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override {
    return give_property("get_WebErrorStatus", status_, v);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    return give_property("get_NavigationId", id_, v);
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* v) override {
    return give_property("get_HttpStatusCode", http_, v);
  }

 private:
  UINT64 id_;
  BOOL success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  int http_;
};

class NewWindowArgs final : public Object<StubICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri)
      : Object("NewWindowRequestedEventArgs",
               standin_iidsICoreWebView2NewWindowRequestedEventArgs()),
        uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    return give_property("get_Uri", uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    return take_property("put_Handled", handled_, v);
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    return give_property("get_Handled", handled_, v);
  }
  BOOL handled_ = FALSE;

 private:
  std::wstring uri_;
};

class WebMessageArgs final : public Object<StubICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::wstring source, std::wstring json)
      : Object("WebMessageReceivedEventArgs",
               standin_iidsICoreWebView2WebMessageReceivedEventArgs()),
        source_(std::move(source)),
        json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    return give_property("get_Source", source_, v);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* v) override {
    return give_property("get_WebMessageAsJson", json_, v);
  }

 private:
  std::wstring source_, json_;
};

class ProcessFailedArgs final : public Object<StubICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Object("ProcessFailedEventArgs", standin_iidsICoreWebView2ProcessFailedEventArgs()),
        kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override {
    return give_property("get_ProcessFailedKind", kind_, v);
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class Response final : public Object<StubICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::wstring reason, std::wstring headers)
      : Object("WebResourceResponse", standin_iidsICoreWebView2WebResourceResponse()),
        content_(add_ref(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}

  // What the engine would send to the page.
  std::string describe() const {
    std::string body;
    if (content_) {
      LARGE_INTEGER zero{};
      content_->Seek(zero, STREAM_SEEK_SET, nullptr);
      char buffer[4096];
      ULONG n = 0;
      while (SUCCEEDED(content_->Read(buffer, sizeof buffer, &n)) && n > 0) body.append(buffer, n);
    }
    std::string head = body.substr(0, 16);
    for (char& c : head)
      if (c == '\n' || c == '\r') c = ' ';
    // One line in the log and on the pipe: the breaks between headers shown.
    std::string headers;
    for (char c : narrow(headers_.c_str()))
      headers += c == '\n'   ? std::string("\\n")
                 : c == '\r' ? std::string("\\r")
                             : std::string(1, c);
    return "status=" + std::to_string(status_) + " reason=\"" + narrow(reason_.c_str()) +
           "\" headers=\"" + headers + "\" body=" + std::to_string(body.size()) + " bytes \"" +
           head + "\"";
  }

 protected:
  void final_release() override {
    if (content_) content_->Release();
    content_ = nullptr;
  }

 private:
  IStream* content_;
  int status_;
  std::wstring reason_, headers_;
};
std::set<ICoreWebView2WebResourceResponse*> responses;

class Request final : public Object<StubICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::wstring uri)
      : Object("WebResourceRequest", standin_iidsICoreWebView2WebResourceRequest()),
        uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override {
    return give_property("get_Uri", uri_, v);
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* v) override {
    if (HRESULT hr = enter("WebResourceRequest::get_Method")) return hr;
    return copy_out(L"GET", v);
  }

 private:
  std::wstring uri_;
};

class ResourceArgs final : public Object<StubICoreWebView2WebResourceRequestedEventArgs> {
 public:
  ResourceArgs(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : Object("WebResourceRequestedEventArgs",
               standin_iidsICoreWebView2WebResourceRequestedEventArgs()),
        request_(new Request(std::move(uri))),
        context_(context) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** v) override {
    if (HRESULT hr = enter("WebResourceRequestedEventArgs::get_Request")) return hr;
    if (!v) return E_POINTER;
    *v = add_ref(request_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* v) override {
    return give_property("get_ResourceContext", context_, v);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* v) override {
    if (HRESULT hr = enter("WebResourceRequestedEventArgs::put_Response")) return hr;
    if (HRESULT hr = injected("WebResourceRequestedEventArgs::put_Response")) return hr;
    if (response_) response_->Release();
    response_ = add_ref(v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** v) override {
    if (HRESULT hr = enter("WebResourceRequestedEventArgs::get_Response")) return hr;
    if (!v) return E_POINTER;
    *v = add_ref(response_);
    return S_OK;
  }
  std::string answer() const {
    if (!response_) return "no response";
    if (!responses.count(response_)) return "a response the engine did not make";
    return static_cast<Response*>(response_)->describe();
  }

 protected:
  void final_release() override {
    request_->Release();
    if (response_) response_->Release();
    response_ = nullptr;
  }

 private:
  Request* request_;
  ICoreWebView2WebResourceResponse* response_ = nullptr;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

// ---- Settings ----

class Settings final : public Object<StubICoreWebView2Settings5> {
 public:
  Settings() : Object("Settings", standin_iidsICoreWebView2Settings5()) {}
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override {
    return put("put_AreDevToolsEnabled", dev_tools_, v);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override {
    return put("put_IsZoomControlEnabled", zoom_control_, v);
  }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL v) override {
    return put("put_IsPinchZoomEnabled", pinch_zoom_, v);
  }
  // What the user can do in the page.
  std::string state() const {
    return "ok dev-tools=" + std::to_string(dev_tools_) +
           " zoom-control=" + std::to_string(zoom_control_) +
           " pinch-zoom=" + std::to_string(pinch_zoom_);
  }

 private:
  HRESULT put(const char* setter, BOOL& field, BOOL v) {
    if (HRESULT hr = enter(std::string("Settings::") + setter + " " + std::to_string(v))) return hr;
    if (HRESULT hr = injected(std::string("Settings::") + setter)) return hr;
    field = v;
    return S_OK;
  }
  // Each on by default ([pinch]; the settings reference for the others).
  BOOL dev_tools_ = TRUE, zoom_control_ = TRUE, pinch_zoom_ = TRUE;
};

// ---- The web view ----

// The kinds of events the program may register for.
enum class Event {
  navigation_starting,
  source_changed,
  content_loading,
  navigation_completed,
  new_window,
  web_resource,
  web_message,
  process_failed,
  fullscreen_element
};
const char* event_name(Event e) {
  switch (e) {
    case Event::navigation_starting:
      return "NavigationStarting";
    case Event::source_changed:
      return "SourceChanged";
    case Event::content_loading:
      return "ContentLoading";
    case Event::navigation_completed:
      return "NavigationCompleted";
    case Event::new_window:
      return "NewWindowRequested";
    case Event::web_resource:
      return "WebResourceRequested";
    case Event::web_message:
      return "WebMessageReceived";
    case Event::process_failed:
      return "ProcessFailed";
    case Event::fullscreen_element:
      return "ContainsFullScreenElementChanged";
  }
  return "?";
}

bool wildcard(const wchar_t* pattern, const wchar_t* text) {
  if (!*pattern) return !*text;
  if (*pattern == L'*')
    return wildcard(pattern + 1, text) || (*text && wildcard(pattern, text + 1));
  return *text && towlower(*pattern) == towlower(*text) && wildcard(pattern + 1, text + 1);
}

// "scheme://host[:port]" of an address, or nothing for one without a host.
std::wstring origin_of(const std::wstring& uri) {
  const std::size_t scheme = uri.find(L"://");
  if (scheme == std::wstring::npos) return {};
  const std::size_t end = uri.find_first_of(L"/?#", scheme + 3);
  std::wstring origin = uri.substr(0, end);
  for (wchar_t& c : origin) c = towlower(c);
  return origin;
}

class View final : public Object<StubICoreWebView2_22> {
 public:
  View() : Object("CoreWebView2", standin_iidsICoreWebView2_22()), settings_(new Settings) {}

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** v) override {
    if (HRESULT hr = checked("CoreWebView2::get_Settings")) return hr;
    if (HRESULT hr = injected("CoreWebView2::get_Settings")) return hr;
    if (!v) return E_POINTER;
    *v = add_ref(settings_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    if (HRESULT hr = checked("CoreWebView2::get_Source")) return hr;
    return copy_out(source_, v);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (HRESULT hr = checked("CoreWebView2::Navigate " + narrow(uri))) return hr;
    if (HRESULT hr = injected("CoreWebView2::Navigate")) return hr;
    if (!uri) return E_INVALIDARG;
    start_navigation(uri, false, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
    return S_OK;
  }
  // [string]: a navigation as any other, to a new document at about:blank
  // whose content needs no server: it arrives by itself. The whole text is
  // logged, on one line.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    std::string text = narrow(html);
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    if (HRESULT hr = checked("CoreWebView2::NavigateToString " + text)) return hr;
    if (!html) return E_INVALIDARG;
    if (wcslen(html) * sizeof(wchar_t) > 2 * 1024 * 1024) return E_INVALIDARG;
    start_navigation(L"about:blank", false, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, 0, true);
    return S_OK;
  }
  // [failed]: after a renderer exit, "You can use the Reload method to try
  // to recover"; a reload navigates to the current source.
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (HRESULT hr = checked("CoreWebView2::Reload")) return hr;
    start_navigation(source_, false, COREWEBVIEW2_NAVIGATION_KIND_RELOAD);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (HRESULT hr = checked("CoreWebView2::PostWebMessageAsJson " + narrow(json))) return hr;
    posted_.push_back(narrow(json));
    return S_OK;
  }
  // [script]: "applied asynchronously and you must wait for the returned
  // [operation] to complete before you can be sure that the script is ready
  // to execute on future navigations". A script here is active from its
  // completion on, and the test may hold the completion back or fail it.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (HRESULT hr = checked("CoreWebView2::AddScriptToExecuteOnDocumentCreated " +
                             std::to_string(script ? wcslen(script) : 0) + " characters" +
                             (handler ? "" : " (no completion handler)")))
      return hr;
    if (!script) return E_INVALIDARG;
    const size_t index = scripts_.size();
    scripts_.push_back(
        Script{std::to_wstring(index + 1), false, add_ref(handler), false, wcslen(script)});
    if (!config.hold_scripts) post([this, index] { complete_script(index, S_OK); });
    return S_OK;
  }
  // [filter]: "A web resource request with a resource context that matches
  // this filter's resource context and a URI that matches this filter's URI
  // wildcard string ... will be raised via the WebResourceRequested event."
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (HRESULT hr = checked("CoreWebView2::AddWebResourceRequestedFilter " + narrow(uri) +
                             " context=" + std::to_string(context)))
      return hr;
    if (FAILED(config.fail_filter)) return config.fail_filter;
    if (!uri) return E_INVALIDARG;
    filters_.push_back({uri, context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE});
    return S_OK;
  }
  // [kinds]: the same filter, for the request sources named.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    if (HRESULT hr = checked("CoreWebView2::AddWebResourceRequestedFilterWithRequestSourceKinds " +
                             narrow(uri) + " context=" + std::to_string(context) +
                             " kinds=" + hex(static_cast<HRESULT>(kinds))))
      return hr;
    if (FAILED(config.fail_filter)) return config.fail_filter;
    if (!uri || kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE) return E_INVALIDARG;
    filters_.push_back({uri, context, kinds});
    return S_OK;
  }

#define STANDIN_EVENT(Name, HandlerType, Kind)                                              \
  HRESULT STDMETHODCALLTYPE add_##Name(HandlerType* handler, EventRegistrationToken* token) \
      override {                                                                            \
    return add(Kind, handler, token);                                                       \
  }                                                                                         \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {          \
    return remove(Kind, token);                                                             \
  }
  STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                Event::navigation_starting)
  STANDIN_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, Event::source_changed)
  STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, Event::content_loading)
  STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
                Event::navigation_completed)
  STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, Event::new_window)
  STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                Event::web_resource)
  STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, Event::web_message)
  STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, Event::process_failed)
  STANDIN_EVENT(ContainsFullScreenElementChanged,
                ICoreWebView2ContainsFullScreenElementChangedEventHandler,
                Event::fullscreen_element)
#undef STANDIN_EVENT
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* v) override {
    if (HRESULT hr = checked("CoreWebView2::get_ContainsFullScreenElement")) return hr;
    return give(fullscreen_element_, v);
  }

  // [close]: "After running Close, all methods fail and event handlers stop
  // running. Specifically, the WebView releases the associated references to
  // any associated event handlers". The failure is
  // HRESULT_FROM_WIN32(ERROR_INVALID_STATE).
  void close() {
    if (closed_) return;
    closed_ = true;
    for (Registration& r : handlers_) {
      const ULONG left = r.handler->Release();
      log(std::string("released ") + event_name(r.kind) + " handler, " + std::to_string(left) +
          " references left");
    }
    handlers_.clear();
    for (Script& s : scripts_)
      if (s.handler) {
        s.handler->Release();
        s.handler = nullptr;
      }
  }
  // [failed]: on a browser-process exit "The WebView automatically moves to
  // the Closed state".
  void browser_exited() {
    gone_ = true;
  }

  // ---- Driven by the test ----

  // `entry`: for a move through the history, the entry it goes to.
  UINT64 start_navigation(const std::wstring& uri, bool user, COREWEBVIEW2_NAVIGATION_KIND kind,
                          std::size_t entry = 0, bool from_string = false) {
    const UINT64 id = ++navigation_counter_;
    // [nav]: "Navigation events run when specific asynchronous actions occur";
    // NavigationStarting is the first of them, later than the call.
    post([this, uri, id, user, kind, entry, from_string] {
      if (closed_ || gone_) return;
      if (!starting(uri, id, user, kind, false)) return;
      // [completed]: also unsuccessful when "navigating away before the
      // original navigation completed".
      for (auto& [other, other_navigation] : in_flight_) {
        const UINT64 superseded = other;
        post([this, superseded] {
          finish(superseded, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0, false);
        });
      }
      in_flight_[id] = InFlight{uri, kind, entry};
      if (from_string) {
        post([this, id] {
          if (!closed_ && !gone_ && in_flight_.count(id))
            finish(id, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 0, true);
        });
        return;
      }
      const std::string answer = request(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
      log("navigation " + std::to_string(id) + " request: " + answer);
    });
    return id;
  }

  // NavigationStarting, for a navigation or one of its redirects; false when
  // the program cancelled it.
  bool starting(const std::wstring& uri, UINT64 id, bool user, COREWEBVIEW2_NAVIGATION_KIND kind,
                bool redirected) {
    auto* args = new NavigationStartingArgs(uri, id, user, kind, redirected);
    raise(Event::navigation_starting, args,
          "id=" + std::to_string(id) + " uri=" + narrow(uri.c_str()) +
              " kind=" + std::to_string(kind) + (redirected ? " redirected" : ""));
    const bool cancel = args->cancel_;
    args->Release();
    log("NavigationStarting id=" + std::to_string(id) + (cancel ? " cancelled" : " goes on"));
    if (cancel) {
      // [completed]: unsuccessful for "the app canceling a navigation",
      // with OPERATION_CANCELED among the non-catastrophic statuses.
      in_flight_.erase(id);
      post([this, id] {
        finish(id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0, false);
      });
    }
    return !cancel;
  }

  // The server answers a navigation under way with a redirect to `uri`.
  // [redirect]: NavigationStarting again, the same navigation id, with
  // IsRedirected; cancelled there, the whole navigation ends as cancelled.
  std::string redirect(UINT64 id, const std::wstring& uri) {
    auto it = in_flight_.find(id);
    if (it == in_flight_.end())
      return "error navigation " + std::to_string(id) + " is not under way";
    const InFlight navigation = it->second;
    if (!starting(uri, id, false, navigation.kind, true)) return "ok cancelled";
    in_flight_[id].uri = uri;
    const std::string answer = request(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    log("navigation " + std::to_string(id) + " request: " + answer);
    return "ok goes on";
  }

  // A request the engine makes; answered by the program when a filter
  // matches, else it would go to the network. `frame`: the origin of the
  // frame it is made for, or nothing for the main frame. [kinds]: a
  // deprecated filter sees the main frame and the frames of its origin only;
  // one for the document source kind sees every frame.
  std::string request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                      const std::wstring& frame = {}) {
    const bool same_origin = frame.empty() || frame == origin_of(source_);
    bool matched = false;
    for (const Filter& f : filters_)
      matched = matched ||
                ((f.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || f.context == context) &&
                 wildcard(f.uri.c_str(), uri.c_str()) &&
                 (f.kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE
                      ? same_origin
                      : (f.kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) != 0));
    if (!matched) return "unfiltered (network)";
    auto* args = new ResourceArgs(uri, context);
    raise(Event::web_resource, args, "uri=" + narrow(uri.c_str()));
    std::string answer = args->answer();
    args->Release();
    return answer;
  }

  // The navigation ends: a document (an error page too) or an error.
  std::string finish(UINT64 id, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http,
                     bool document) {
    auto it = in_flight_.find(id);
    InFlight navigation;
    if (it != in_flight_.end()) {
      navigation = it->second;
      in_flight_.erase(it);
    } else if (success || document) {
      return "error navigation " + std::to_string(id) + " is not under way";
    }
    const std::wstring& uri = navigation.uri;
    if (document) {
      // The session history, as a browser keeps it: a new document drops
      // the entries ahead and becomes the last; a move through the history
      // and a reload stay on their entry.
      if (navigation.kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD) {
        current_entry_ = navigation.entry;
      } else if (navigation.kind == COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT) {
        if (!history_.empty()) history_.resize(current_entry_ + 1);
        history_.push_back(uri);
        current_entry_ = history_.size() - 1;
      }
      int active = 0;
      for (const Script& s : scripts_) active += s.active;
      // [nav]: the standard sequence is NavigationStarting, SourceChanged
      // ("the source of WebView2 changes to a new URL"), ContentLoading ("starts
      // loading content for the new page"), ..., NavigationCompleted. A move
      // through the history or a reload keeps its entry, yet is a new document.
      const bool changed = source_ != uri;
      source_ = uri;
      frame_.clear();  // a new top-level document brings its own frames
      if (changed) {
        auto* changed_args = new SourceChangedArgs(true);
        raise(Event::source_changed, changed_args, "uri=" + narrow(uri.c_str()));
        changed_args->Release();
      }
      auto* loading =
          new ContentLoadingArgs(id, false);  // the server's content, whatever its status
      raise(Event::content_loading, loading, "id=" + std::to_string(id));
      loading->Release();
      log("document id=" + std::to_string(id) + " uri=" + narrow(uri.c_str()) + " scripts active " +
          std::to_string(active) + " of " + std::to_string(scripts_.size()));
    }
    auto* args = new NavigationCompletedArgs(id, success, status, http);
    raise(Event::navigation_completed, args,
          "id=" + std::to_string(id) + " success=" + std::to_string(success) +
              " status=" + std::to_string(status) + " http=" + std::to_string(http));
    args->Release();
    return "ok";
  }

  // A child frame of the page shown loads `uri`: the page embedding one,
  // or a link followed inside it. [frames]: that is the frame's navigation,
  // never the web view's NavigationStarting; its document request passes the
  // filters as any document's. [scriptref]: the scripts active run in the
  // frame's new document as in a top-level one.
  std::string frame_document(const std::wstring& uri, bool inside) {
    if (inside && frame_.empty()) return "error no frame";
    // The frame's document, of the origin it loads.
    const std::string answer =
        request(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, origin_of(uri));
    std::string run;
    for (const Script& s : scripts_)
      if (s.active)
        run += " " + narrow(s.id.c_str()) + " (" + std::to_string(s.length) + " characters)";
    frame_ = uri;
    log("frame document uri=" + narrow(uri.c_str()) + " in " + narrow(source_.c_str()) +
        " request: " + answer + " scripts run:" + (run.empty() ? " none" : run));
    return "ok";
  }

  std::string complete_script(size_t index, HRESULT result) {
    if (index >= scripts_.size()) return "error no such script";
    Script& s = scripts_[index];
    if (s.active || s.done) return "error script already completed";
    s.done = true;
    s.active = SUCCEEDED(result);
    log("script " + narrow(s.id.c_str()) + " completed " + hex(result));
    if (s.handler && !closed_) {
      log("raise AddScriptToExecuteOnDocumentCreatedCompleted " + hex(result));
      s.handler->Invoke(result, SUCCEEDED(result) ? s.id.c_str() : nullptr);
    }
    if (s.handler) s.handler->Release();
    s.handler = nullptr;
    return "ok";
  }
  std::string complete_scripts(HRESULT result) {
    std::string out = "ok";
    for (size_t i = 0; i < scripts_.size(); ++i)
      if (!scripts_[i].done) out = complete_script(i, result);
    return out;
  }

  // [kind]: the browser accelerator keys are on by default, and their back
  // and forward moves (Alt+Left, the mouse's back button, like a page's
  // history.back()) are navigations of kind BACK_OR_FORWARD.
  std::string go(int delta) {
    const long long to = static_cast<long long>(current_entry_) + delta;
    if (history_.empty() || to < 0 || to >= static_cast<long long>(history_.size()))
      return "ok no entry";
    const std::size_t entry = static_cast<std::size_t>(to);
    return "ok id=" +
           std::to_string(start_navigation(history_[entry], true,
                                           COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD, entry));
  }

  std::string reload_key() {
    return "ok id=" +
           std::to_string(start_navigation(source_, true, COREWEBVIEW2_NAVIGATION_KIND_RELOAD));
  }

  std::string new_window(const std::wstring& uri) {
    auto* args = new NewWindowArgs(uri);
    raise(Event::new_window, args, "uri=" + narrow(uri.c_str()));
    const BOOL handled = args->handled_;
    args->Release();
    return std::string("ok handled=") + (handled ? "1" : "0");
  }

  std::string message(const std::wstring& source, const std::wstring& json) {
    posted_.clear();
    auto* args = new WebMessageArgs(source, json);
    raise(Event::web_message, args,
          "source=" + narrow(source.c_str()) + " json=" + narrow(json.c_str()));
    args->Release();
    std::string out = "ok posted=" + std::to_string(posted_.size());
    for (const std::string& p : posted_) out += " " + p;
    return out;
  }

  std::string process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
      // [failed]: "A new render process is created automatically and
      // navigated to an error page": the navigations under way end.
      in_flight_.clear();
      log("renderer replaced, an error page shows " + narrow(source_.c_str()));
    }
    auto* args = new ProcessFailedArgs(kind);
    raise(Event::process_failed, args, "kind=" + std::to_string(kind));
    args->Release();
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) browser_exited();
    return "ok";
  }

  // [fullscreen]: an element of the page (a player's button) enters full
  // screen, filling the web view whatever its size, or leaves it.
  std::string fullscreen_element(bool on) {
    if (fullscreen_element_ == on) return "ok unchanged";
    fullscreen_element_ = on;
    raise(Event::fullscreen_element, static_cast<IUnknown*>(nullptr),
          std::string("contains=") + (on ? "1" : "0"));
    return "ok";
  }

  std::string settings() const {
    return settings_->state();
  }

  // [hung]: a renderer that stays hung is reported again every few
  // seconds, `times` reports in all, `apart` between them; then it answers
  // again and the reports stop. A web view that is closed meanwhile took
  // the renderer with it: no more reports.
  std::string hang(int times, DWORD apart) {
    if (times < 1) return "error no report";
    process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    std::thread([this, times, apart] {
      for (int i = 1; i < times; ++i) {
        Sleep(apart);
        struct Report {
          HANDLE raised = CreateEventW(nullptr, TRUE, FALSE, nullptr);
          std::atomic<bool> gone{false};
          ~Report() { CloseHandle(raised); }
        };
        auto report = std::make_shared<Report>();
        post([this, report] {
          report->gone = closed_ || gone_;
          if (!report->gone)
            process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
          SetEvent(report->raised);
        });
        // The program's loop runs the report; gone with it, nothing waits.
        const bool ran = WaitForSingleObject(report->raised, 30000) == WAIT_OBJECT_0;
        if (!ran || report->gone) {
          log("hang over: the web view is gone");
          return;
        }
      }
      post([] { log("hang over: the renderer answers again"); });
    }).detach();
    return "ok";
  }

  std::string state() const {
    std::string out = "ok source=" + narrow(source_.c_str()) + " in-flight=";
    for (const auto& [id, navigation] : in_flight_) out += std::to_string(id) + ",";
    return out + " handlers=" + std::to_string(handlers_.size()) +
           " closed=" + (closed_ ? "1" : "0") +
           " frame=" + (frame_.empty() ? "none" : narrow(frame_.c_str()));
  }

 protected:
  void final_release() override {
    close();
    settings_->Release();
  }

 private:
  struct Registration {
    Event kind;
    INT64 token;
    IUnknown* handler;
  };
  struct Filter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds;  // none: the deprecated filter
  };
  struct Script {
    std::wstring id;
    bool active = false;
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler = nullptr;
    bool done = false;
    std::size_t length = 0;
  };

  HRESULT checked(const std::string& call) {
    if (HRESULT hr = enter(call)) return hr;
    if (closed_ || gone_) {
      log("refused: the web view is closed");
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    return S_OK;
  }

  HRESULT add(Event kind, IUnknown* handler, EventRegistrationToken* token) {
    if (HRESULT hr = checked(std::string("CoreWebView2::add_") + event_name(kind))) return hr;
    if (config.fail_add == event_name(kind)) return E_FAIL;
    if (!handler || !token) return E_POINTER;
    token->value = ++token_counter_;
    handlers_.push_back({kind, token->value, add_ref(handler)});
    return S_OK;
  }
  HRESULT remove(Event kind, EventRegistrationToken token) {
    if (HRESULT hr = checked(std::string("CoreWebView2::remove_") + event_name(kind))) return hr;
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it)
      if (it->kind == kind && it->token == token.value) {
        it->handler->Release();
        handlers_.erase(it);
        break;
      }
    return S_OK;
  }

  // Calls each handler of `kind`, in the order they were added.
  template <class Args>
  void raise(Event kind, Args* args, const std::string& what) {
    log(std::string("raise ") + event_name(kind) + " " + what);
    std::vector<IUnknown*> now;
    for (const Registration& r : handlers_)
      if (r.kind == kind) now.push_back(add_ref(r.handler));
    for (IUnknown* h : now) {
      const HRESULT hr = invoke(h, args);
      if (FAILED(hr)) log(std::string(event_name(kind)) + " handler answered " + hex(hr));
      h->Release();
    }
  }
  template <class Args>
  HRESULT invoke(IUnknown* h, Args* args) {
    if constexpr (std::is_same_v<Args, NavigationStartingArgs>)
      return static_cast<ICoreWebView2NavigationStartingEventHandler*>(h)->Invoke(this, args);
    else if constexpr (std::is_same_v<Args, SourceChangedArgs>)
      return static_cast<ICoreWebView2SourceChangedEventHandler*>(h)->Invoke(this, args);
    else if constexpr (std::is_same_v<Args, ContentLoadingArgs>)
      return static_cast<ICoreWebView2ContentLoadingEventHandler*>(h)->Invoke(this, args);
    else if constexpr (std::is_same_v<Args, NavigationCompletedArgs>)
      return static_cast<ICoreWebView2NavigationCompletedEventHandler*>(h)->Invoke(this, args);
    else if constexpr (std::is_same_v<Args, NewWindowArgs>)
      return static_cast<ICoreWebView2NewWindowRequestedEventHandler*>(h)->Invoke(this, args);
    else if constexpr (std::is_same_v<Args, ResourceArgs>)
      return static_cast<ICoreWebView2WebResourceRequestedEventHandler*>(h)->Invoke(this, args);
    else if constexpr (std::is_same_v<Args, WebMessageArgs>)
      return static_cast<ICoreWebView2WebMessageReceivedEventHandler*>(h)->Invoke(this, args);
    else if constexpr (std::is_same_v<Args, ProcessFailedArgs>)
      return static_cast<ICoreWebView2ProcessFailedEventHandler*>(h)->Invoke(this, args);
    else if constexpr (std::is_same_v<Args, IUnknown>)  // events without arguments
      return static_cast<ICoreWebView2ContainsFullScreenElementChangedEventHandler*>(h)->Invoke(
          this, args);
    return E_UNEXPECTED;
  }

  Settings* settings_;
  std::wstring source_ = L"about:blank";
  std::vector<Registration> handlers_;
  std::vector<Filter> filters_;
  std::vector<Script> scripts_;
  struct InFlight {
    std::wstring uri;
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    std::size_t entry = 0;  // where a move through the history goes
  };
  std::map<UINT64, InFlight> in_flight_;
  std::vector<std::wstring> history_;
  std::size_t current_entry_ = 0;
  std::wstring frame_;  // the page's child frame, if it has one
  std::vector<std::string> posted_;
  UINT64 navigation_counter_ = 0;
  INT64 token_counter_ = 0;
  bool closed_ = false;
  bool gone_ = false;
  BOOL fullscreen_element_ = FALSE;
};

// ---- The controller: the web view's place in the window ----

constexpr wchar_t content_class[] = L"telva-standin-content";

class Controller;
Controller* the_controller = nullptr;
void parent_destroyed(Controller* controller);

LRESULT CALLBACK content_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_SETFOCUS) log("content window has the keyboard focus");
  if (msg == WM_DESTROY) {
    if (auto* controller = reinterpret_cast<Controller*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      parent_destroyed(controller);
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class Controller final : public Object<StubICoreWebView2Controller2> {
 public:
  Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* created)
      : Object("Controller", standin_iidsICoreWebView2Controller2()),
        view_(new View),
        created_(add_ref(created)) {
    // The page's own window, a child of the program's, as the engine's is.
    // [hidden]: made under a parent that is not shown, it paints nothing
    // (and so takes no clicks) until told it is visible once the parent is.
    blank_ = !IsWindowVisible(parent);
    if (blank_) log("controller made in a hidden window: it paints nothing until shown");
    content_ = CreateWindowExW(0, content_class, L"", WS_CHILD | (blank_ ? 0 : WS_VISIBLE), 0, 0, 0,
                               0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(content_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    the_controller = this;
  }

  // What the page's window shows, for the test.
  std::string state() const {
    return std::string("ok visible=") + (visible_ ? "1" : "0") +
           " painting=" + (painting() ? "1" : "0") + " page=" + (visible_ ? "visible" : "hidden") +
           " bounds=" + std::to_string(bounds_.right - bounds_.left) + "x" +
           std::to_string(bounds_.bottom - bounds_.top);
  }

  // [retry]: the parent window destroyed while the controller is open: the
  // engine retries the creation and calls the program's completion handler
  // again, during the destruction, with a failure and no controller (the
  // failure's code is not given there; E_ABORT here).
  // [retry] too, at another moment: the completion again while the program
  // still holds its controller.
  std::string retry() {
    if (!created_) return "error no completion handler";
    log("raise CreateCoreWebView2ControllerCompleted 0x80004004 again");
    created_->AddRef();
    auto* created = created_;
    created->Invoke(E_ABORT, nullptr);
    created->Release();
    return "ok";
  }

  void parent_destroyed() {
    if (closed_ || !created_) return;
    SetWindowLongPtrW(content_, GWLP_USERDATA, 0);
    content_ = nullptr;  // being destroyed with its parent
    auto* created = std::exchange(created_, nullptr);
    log("the parent window is destroyed with the controller open: raise "
        "CreateCoreWebView2ControllerCompleted 0x80004004 again");
    created->Invoke(E_ABORT, nullptr);
    created->Release();
  }
  View* view() const { return view_; }

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** v) override {
    if (HRESULT hr = checked("Controller::get_CoreWebView2")) return hr;
    if (FAILED(config.get_core_webview)) return config.get_core_webview;
    if (!v) return E_POINTER;
    *v = add_ref(static_cast<ICoreWebView2*>(view_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    if (HRESULT hr = checked("Controller::put_Bounds " + std::to_string(r.left) + "," +
                             std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
                             std::to_string(r.bottom - r.top)))
      return hr;
    bounds_ = r;
    MoveWindow(content_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* r) override {
    if (HRESULT hr = checked("Controller::get_Bounds")) return hr;
    return give(bounds_, r);
  }
  // [visible]: the web view is rendered, and its page visible, only while
  // IsVisible is TRUE; it starts so. A minimised parent alone changes
  // nothing: the page stays visible, and keeps rendering. [hidden]: one made in a hidden parent
  // starts painting only at a TRUE given while the parent is shown.
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    if (HRESULT hr = checked("Controller::put_IsVisible " + std::to_string(v))) return hr;
    if (v && blank_ && content_ && IsWindowVisible(GetParent(content_))) {
      blank_ = false;
      log("the page paints now");
    }
    if (visible_ != v) log(std::string("page visibilitychange: ") + (v ? "visible" : "hidden"));
    visible_ = v;
    if (content_) ShowWindow(content_, painting() ? SW_SHOWNA : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override {
    if (HRESULT hr = checked("Controller::get_IsVisible")) return hr;
    return give(visible_, v);
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return checked("Controller::NotifyParentWindowPositionChanged");
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
    return checked("Controller::put_DefaultBackgroundColor " + std::to_string(c.R) + "," +
                   std::to_string(c.G) + "," + std::to_string(c.B) + "," + std::to_string(c.A));
  }
  // [focus]: "Moves focus into WebView": the page's window takes the
  // keyboard focus.
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (HRESULT hr = checked("Controller::MoveFocus " + std::to_string(reason))) return hr;
    SetFocus(content_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (HRESULT hr = enter("Controller::Close")) return hr;
    close();
    return S_OK;
  }

 protected:
  // [close]: "Close is implicitly run when the CoreWebView2Controller loses
  // the final reference".
  void final_release() override {
    close();
    view_->Release();
    if (the_controller == this) the_controller = nullptr;
  }

 private:
  void close() {
    if (closed_) return;
    closed_ = true;
    view_->close();
    if (created_) created_->Release();
    created_ = nullptr;
    if (content_) {
      SetWindowLongPtrW(content_, GWLP_USERDATA, 0);
      DestroyWindow(content_);
    }
    content_ = nullptr;
  }
  HRESULT checked(const std::string& call) {
    if (HRESULT hr = enter(call)) return hr;
    if (closed_) {
      log("refused: the controller is closed");
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    return S_OK;
  }

  bool painting() const { return visible_ && !blank_; }

  View* view_;
  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* created_;
  HWND content_ = nullptr;
  RECT bounds_{};
  BOOL visible_ = TRUE;
  bool blank_ = false;
  bool closed_ = false;
};

void parent_destroyed(Controller* controller) {
  controller->parent_destroyed();
}

// ---- The environment ----

class Environment final : public Object<StubICoreWebView2Environment> {
 public:
  Environment() : Object("Environment", standin_iidsICoreWebView2Environment()) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    char text[32];
    std::snprintf(text, sizeof text, "%p", static_cast<void*>(parent));
    if (HRESULT hr = enter(std::string("Environment::CreateCoreWebView2Controller parent=") + text +
                           (IsWindow(parent) ? "" : " (not a window)")))
      return hr;
    if (!handler) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    handler->AddRef();
    post([parent, handler] {
      const HRESULT once = std::exchange(config.controller_once, S_OK);
      if (FAILED(config.controller) || FAILED(once)) {
        const HRESULT failure = FAILED(once) ? once : config.controller;
        log("raise CreateCoreWebView2ControllerCompleted " + hex(failure));
        handler->Invoke(failure, nullptr);
      } else if (!IsWindow(parent)) {
        log("raise CreateCoreWebView2ControllerCompleted: the parent window is gone");
        handler->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
      } else {
        auto* controller = new Controller(parent, handler);
        log("raise CreateCoreWebView2ControllerCompleted S_OK");
        handler->Invoke(S_OK, controller);
        controller->Release();
      }
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    if (HRESULT hr = enter("Environment::CreateWebResourceResponse " + std::to_string(status)))
      return hr;
    if (HRESULT hr = injected("Environment::CreateWebResourceResponse")) return hr;
    if (!out) return E_POINTER;
    auto* r = new Response(content, status, reason ? reason : L"", headers ? headers : L"");
    responses.insert(r);
    *out = r;
    return S_OK;
  }
};

// ---- The control channel ----

HANDLE pipe = INVALID_HANDLE_VALUE;

bool read_line(std::string& line) {
  line.clear();
  char c;
  DWORD n = 0;
  while (ReadFile(pipe, &c, 1, &n, nullptr) && n == 1) {
    if (c == '\n') return true;
    if (c != '\r') line += c;
  }
  return false;
}

void write_reply(const std::string& text) {
  const std::string line = text + "\n";
  DWORD n = 0;
  WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
}

COREWEBVIEW2_WEB_ERROR_STATUS web_error(const std::string& name) {
  static const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS> names = {
      {"UNKNOWN", COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
      {"CERTIFICATE_IS_INVALID", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
      {"SERVER_UNREACHABLE", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE},
      {"TIMEOUT", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
      {"CONNECTION_RESET", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
      {"DISCONNECTED", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
      {"CANNOT_CONNECT", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
      {"HOST_NAME_NOT_RESOLVED", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
      {"OPERATION_CANCELED", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
      {"CONNECTION_ABORTED", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
  };
  auto it = names.find(name);
  return it == names.end() ? static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(std::stoi(name))
                           : it->second;
}

// One command of the test, on the UI thread.
std::string run_command(const std::string& line) {
  log("command " + line);
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  View* view = the_controller ? the_controller->view() : nullptr;
  try {
    if (verb == "ping") return "ok";
    if (verb == "busy") {
      // "busy <ms>": the program's UI thread is held up that long, as by a
      // long piece of work.
      int ms = 0;
      in >> ms;
      Sleep(static_cast<DWORD>(ms));
      return "ok";
    }
    if (!view) return "error no web view";
    if (verb == "state") return view->state();
    if (verb == "controller") return the_controller->state();
    if (verb == "settings") return view->settings();
    if (verb == "fullscreen-element") {
      // "fullscreen-element on|off": the page's element enters or leaves
      // full screen.
      std::string what;
      in >> what;
      if (what != "on" && what != "off") return "error on or off";
      return view->fullscreen_element(what == "on");
    }
    if (verb == "complete") {
      // "complete <id> <http status>": the page arrives. [completed]: a
      // 4xx answer is "a navigation that ended up in an error page":
      // unsuccessful, with the status code beside it; the web error status
      // the engine then gives is not documented, so the test names it.
      UINT64 id = 0;
      int http = 200;
      std::string status = "UNKNOWN";
      in >> id >> http >> status;
      const BOOL success = http < 400 || http >= 500;
      return view->finish(id, success,
                          success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : web_error(status), http,
                          true);
    }
    if (verb == "fail") {
      // "fail <id> <web error status>": no page; the engine's error page.
      UINT64 id = 0;
      std::string status;
      in >> id >> status;
      return view->finish(id, FALSE, web_error(status), 0, false);
    }
    if (verb == "navigate") {
      // The page navigates itself (a link, a script).
      std::string uri;
      in >> uri;
      return "ok id=" + std::to_string(view->start_navigation(
                            widen(uri), true, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT));
    }
    if (verb == "frame" || verb == "frame-link") {
      // "frame <uri>": the page embeds a frame; "frame-link <uri>": a link
      // inside that frame is followed there.
      std::string uri;
      in >> uri;
      return view->frame_document(widen(uri), verb == "frame-link");
    }
    if (verb == "redirect") {
      // "redirect <id> <uri>": the server answers navigation <id> with a
      // redirect to <uri>.
      UINT64 id = 0;
      std::string uri;
      in >> id >> uri;
      return view->redirect(id, widen(uri));
    }
    if (verb == "back") return view->go(-1);
    // [kind]: F5, a browser accelerator key, reloads: a navigation of kind
    // RELOAD to the entry shown.
    if (verb == "reload") return view->reload_key();
    if (verb == "retry-controller") return the_controller->retry();
    if (verb == "forward") return view->go(1);
    if (verb == "download") {
      // "download <id>": the response is a file. [download]: the navigation
      // completes unsuccessfully with CONNECTION_ABORTED before the download
      // starts, HttpStatusCode 0; no document replaces the page.
      UINT64 id = 0;
      in >> id;
      return view->finish(id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0, false);
    }
    if (verb == "stop") {
      // "stop <id>": the new document calls window.stop() while it loads.
      // [status]: "HttpStatusCode may contain a success code like 200, but
      // IsSuccess will be FALSE and WebErrorStatus will be
      // COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED". The document is
      // there: its script ran.
      UINT64 id = 0;
      in >> id;
      return view->finish(id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 200, true);
    }
    if (verb == "new-window") {
      std::string uri;
      in >> uri;
      return view->new_window(widen(uri));
    }
    if (verb == "message") {
      std::string source, json;
      in >> source;
      std::getline(in >> std::ws, json);
      return view->message(widen(source), widen(json));
    }
    if (verb == "request") {
      std::string uri;
      in >> uri;
      return "ok " + view->request(widen(uri), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT);
    }
    if (verb == "scripts") {
      std::string what;
      in >> what;
      if (what == "release") return view->complete_scripts(S_OK);
      std::string hr;
      in >> hr;
      return view->complete_scripts(parse_hresult(hr));
    }
    if (verb == "process-failed") {
      std::string kind;
      in >> kind;
      if (kind == "browser")
        return view->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
      if (kind == "renderer")
        return view->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
      // [failedevt]: raised "every few seconds until the process becomes
      // responsive again": the test raises each one.
      // "process-failed unresponsive [<times> <ms apart>]": once, or a hang
      // reported `times` times.
      if (kind == "unresponsive") {
        int times = 1;
        DWORD apart = 3000;
        if (int t = 0; in >> t) {
          times = t;
          if (DWORD ms = 0; in >> ms) apart = ms;
        }
        return view->hang(times, apart);
      }
      // [failed]: a frame-only renderer; "does not affect the top-level document".
      if (kind == "frame")
        return view->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
      return "error unknown process kind";
    }
  } catch (const std::exception& e) {
    return std::string("error ") + e.what();
  }
  return "error unknown command " + verb;
}

void serve_commands() {
  std::string line;
  while (read_line(line)) {
    struct Call {
      std::string line, reply;
      HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    };
    auto call = std::make_shared<Call>();
    call->line = line;
    post([call] {
      call->reply = run_command(call->line);
      SetEvent(call->done);
    });
    if (WaitForSingleObject(call->done, 20000) != WAIT_OBJECT_0)
      call->reply = "error the UI thread did not run the command";
    write_reply(call->reply);
  }
}

// Connects to the test's pipe and takes the start's configuration; then
// serves commands on a thread of its own.
void connect_control() {
  if (pipe != INVALID_HANDLE_VALUE) return;  // an engine started again keeps the channel
  wchar_t name[MAX_PATH];
  if (!GetEnvironmentVariableW(L"TELVA_STANDIN_PIPE", name, MAX_PATH) || !*name) return;
  for (int i = 0; i < 100 && pipe == INVALID_HANDLE_VALUE; ++i) {
    pipe = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) Sleep(50);
  }
  if (pipe == INVALID_HANDLE_VALUE) {
    log("cannot open the control pipe " + narrow(name));
    return;
  }
  write_reply("hello " + std::to_string(GetCurrentProcessId()));
  std::string line;
  if (read_line(line)) {
    log("start configuration: " + line);
    parse_config(line);
  }
  std::thread(serve_commands).detach();
}

void register_classes() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = dispatcher_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"telva-standin-dispatcher";
  RegisterClassExW(&wc);
  wc.lpfnWndProc = content_proc;
  wc.lpszClassName = content_class;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RegisterClassExW(&wc);
}

void exit_report() {
  // Other threads are gone by now: no lock.
  if (!log_file) return;
  int leaks = 0;
  for (Tracked* t : live) {
    // A response or an argument object the program still holds is its leak
    // as much as the engine's.
    write_line("[exit] leak: " + std::string(t->kind) + " with " + std::to_string(t->refs) +
               " references");
    ++leaks;
  }
  write_line("[exit] leaks=" + std::to_string(leaks) +
             " double-releases=" + std::to_string(double_releases.load()) +
             " calls-after-release=" + std::to_string(calls_after_release.load()) +
             " unexpected=" + std::to_string(unexpected_calls.load()) +
             " wrong-thread=" + std::to_string(wrong_thread_calls.load()));
  std::fclose(log_file);
  log_file = nullptr;
}

}  // namespace standin

using namespace standin;

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR folder, LPWSTR* version) {
  open_log();
  log("GetAvailableCoreWebView2BrowserVersionString folder=" + narrow(folder));
  return copy_out(L"999.0.0.0 stand-in", version);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  open_log();
  if (!ui_thread) {
    ui_thread = GetCurrentThreadId();
    register_classes();
    dispatcher = CreateWindowExW(0, L"telva-standin-dispatcher", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  std::string line =
      "CreateCoreWebView2EnvironmentWithOptions browserExecutableFolder=" + narrow(browser_folder) +
      " userDataFolder=" + narrow(user_data_folder);
  if (options) {
    LPWSTR args = nullptr, language = nullptr, target = nullptr;
    BOOL sso = FALSE;
    options->get_AdditionalBrowserArguments(&args);
    options->get_Language(&language);
    options->get_TargetCompatibleBrowserVersion(&target);
    options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso);
    line += " additionalBrowserArguments=[" + narrow(args) + "] (" +
            std::to_string(args ? wcslen(args) : 0) + " characters) language=[" + narrow(language) +
            "] targetCompatibleBrowserVersion=" + narrow(target) +
            " allowSingleSignOn=" + std::to_string(sso);
    CoTaskMemFree(args);
    CoTaskMemFree(language);
    CoTaskMemFree(target);
  }
  log(line);
  if (!handler) return E_POINTER;
  connect_control();
  handler->AddRef();
  post([handler] {
    const HRESULT once = std::exchange(config.environment_once, S_OK);
    if (FAILED(config.environment) || FAILED(once)) {
      const HRESULT failure = FAILED(once) ? once : config.environment;
      log("raise CreateCoreWebView2EnvironmentCompleted " + hex(failure));
      handler->Invoke(failure, nullptr);
    } else {
      auto* env = new Environment;
      log("raise CreateCoreWebView2EnvironmentCompleted S_OK");
      handler->Invoke(S_OK, env);
      env->Release();
    }
    handler->Release();
  });
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) exit_report();
  return TRUE;
}

}  // extern "C"
