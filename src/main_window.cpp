#include "src/main_window.h"

#include <cstdlib>
#include <thread>

#include "src/navigation_policy.h"
#include "src/opener.h"
#include "src/page_script.h"
#include "src/reachability.h"
#include "src/reconnect.h"

namespace telva {

namespace {
constexpr shell::Rgba background{10, 10, 10, 255};
}

shell::WindowDesc main_window_desc(std::string navigation_host, std::string new_window_host,
                                   std::string recovery_host) {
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
  view.on_navigation = [host = std::move(navigation_host)](const shell::Url& url) {
    return allow_navigation(url, host, open_external);
  };
  view.on_new_window = [host = std::move(new_window_host)](const shell::Url& url,
                                                           const shell::NewWindowRequest&) {
    return decide_new_window(url, host, open_external);
  };
  view.on_page_load = show_on_load;
  view.on_load_failed = [host = std::move(recovery_host),
                         waiting = std::make_shared<std::atomic<bool>>(false)](
                            shell::WebView& v, const shell::LoadFailure& failure) {
    return reconnect_on_failure(v, failure, host, waiting);
  };
  return desc;
}

shell::Result<> create_main_window(shell::App& app, SetupValues values) {
  auto window = app.create_window(
      main_window_desc(std::move(values.navigation_host), std::move(values.new_window_host),
                       std::move(values.recovery_host)));
  if (!window) return window.error();
  try {
    std::thread(wait_for_service, std::move(*window), std::move(values.reachability_host),
                std::move(values.service_url))
        .detach();
  } catch (...) {
    // Without the wait the window would never reach the service.
    std::abort();
  }
  return shell::ok();
}

void show_on_load(shell::WebView& view, const shell::PageLoadEvent& event) {
  if (event.kind != shell::PageLoadKind::finished) return;
  shell::Window window = view.window();
  auto visible = window.is_visible();
  if (!visible || *visible) return;
  (void)window.show();
}

}  // namespace telva
