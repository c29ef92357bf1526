/*
 * Fills in the description of the window and its web view, creates the window from it, and starts
 * the wait for the service. The description carries the hooks with it, so they are all set before
 * the window exists; the driver adds its own to them in between. The window stays hidden until a
 * finished page load reaches show_on_load.
 */
#include "src/main_window.h"

#include "src/lifecycle_driver.h"
#include "src/navigation_policy.h"
#include "src/opener.h"
#include "src/page_script.h"
#include "src/start_trace.h"

namespace telva {

namespace {
// Used for both the window and the web view, so that the two cannot drift apart.
constexpr shell::Rgba background{10, 10, 10, 255};
}

shell::WindowDesc main_window_desc(std::string navigation_host, std::string new_window_host) {
  shell::WindowDesc desc;
  desc.label = main_window_label;
  desc.first_content = "index.html";
  desc.title = "TELVA";
  desc.inner_size = {1280, 800};
  desc.min_inner_size = shell::Size{400, 600};
  desc.visible = false;
  desc.background = background;

  shell::WebViewDesc& view = desc.webview;
  view.background = background;
  view.autoplay_without_gesture = true;
  view.hardware_media_keys = true;
  view.document_start_scripts = {std::string(page_script)};
  view.main_frame_hosts = {navigation_host};
  view.permission_origins = {"https://" + navigation_host};
  // The move comes last: the two lists above still read navigation_host.
  view.on_navigation = [host = std::move(navigation_host)](const shell::Url& url) {
    // What the policy opens is handed over by the shell, once it knows the
    // navigation was the main frame's.
    shell::NavigationAnswer answer;
    // The opener only collects addresses in answer, which it holds by reference, so it is good for
    // the length of this call and must not be kept.
    answer.allow = allow_navigation(
        url, host, [&answer](const std::string& href) { answer.hand_overs.push_back(href); });
    return answer;
  };
  view.on_new_window = [host = std::move(new_window_host)](const shell::Url& url,
                                                           const shell::NewWindowRequest&) {
    return decide_new_window(url, host, open_external);
  };
  view.on_page_load = show_on_load;
  return desc;
}

shell::Result<> create_main_window(shell::App& app, SetupValues values) {
  shell::WindowDesc desc =
      main_window_desc(std::move(values.navigation_host), std::move(values.new_window_host));
  auto driver = std::make_shared<LifecycleDriver>(app, std::move(values.lifecycle_host),
                                                  std::move(values.service_url));
  // Must follow main_window_desc: attach keeps the on_page_load hook it finds there, and setting
  // show_on_load afterwards would replace the driver's hook.
  LifecycleDriver::attach(driver, desc.webview);
  trace_step("window.create");
  auto window = app.create_window(std::move(desc));
  if (!window) return window.error();
  trace_step("window.created");
  return driver->start(std::move(*window));
}

void show_on_load(shell::WebView& view, const shell::PageLoadEvent& event) {
  if (event.kind != shell::PageLoadKind::finished) return;
  shell::Window window = view.window();
  auto visible = window.is_visible();
  // A failed query leaves the window as it is, and the next finished load asks again. Once
  // visible, later loads change nothing.
  if (!visible || *visible) return;
  (void)window.show();
}

}  // namespace telva
