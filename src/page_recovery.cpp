#include "src/page_recovery.h"

#include <cstdlib>

#include "shell/local_content.h"
#include "src/reachability.h"
#include "src/start_trace.h"

namespace telva {

namespace {
// The splash page's address, as the engines report it.
const std::string& splash_page() {
  static const std::string url = shell::local_content_url("index.html");
  return url;
}
}  // namespace

PageRecovery::PageRecovery(shell::App app, std::string service_host, const shell::Url& service_url)
    : app_(std::move(app)),
      host_(service_host),
      lifecycle_(std::move(service_host), service_url, splash_page()) {
  if (auto splash = shell::Url::parse(splash_page())) splash_ = std::move(*splash);
}

void PageRecovery::attach(const std::shared_ptr<PageRecovery>& recovery, shell::WebViewDesc& view) {
  view.on_page_load = [recovery, shown = std::move(view.on_page_load)](
                          shell::WebView& v, const shell::PageLoadEvent& event) {
    // The address is joined to the step only when tracing is on.
    trace_step(event.kind == shell::PageLoadKind::started ? "load.started" : "load.finished",
               event.url);
    if (shown) shown(v, event);
    if (auto wait = recovery->lifecycle_.on_page_load(event))
      (void)recovery->start_wait(v.window(), std::move(*wait));
  };
  view.on_load_failed = [recovery](shell::WebView& v, const shell::LoadFailure& failure) {
    using Action = PageLifecycle::FailureAction;
    PageLifecycle::FailureDecision decision = recovery->lifecycle_.on_load_failed(failure);
    if (decision.action == Action::show_error) return false;
    if (decision.action == Action::to_splash) {
      shell::Window window = v.window();
      if (recovery->splash_) (void)window.navigate(*recovery->splash_);
      (void)recovery->start_wait(std::move(window), std::move(*decision.wait));
    }
    return true;
  };
  view.on_process_ended = [recovery](shell::WebView&, const shell::ProcessEnd& end) {
    return recovery->lifecycle_.on_process_ended(end, PageLifecycle::Clock::now());
  };
}

void PageRecovery::start(shell::Window window) {
  // Without its first wait the window would never reach the service.
  if (!start_wait(std::move(window), lifecycle_.first_wait())) std::abort();
}

bool PageRecovery::start_wait(shell::Window window, PageLifecycle::Wait wait) {
  auto started =
      app_.start_task([window = std::move(window), host = host_, target = std::move(wait.target),
                       pause = wait.pause_first, app = app_,
                       self = weak_from_this()](std::stop_token stop) mutable {
        // Stopped: the application is ending, and nothing is left to report to.
        if (!wait_for_service(std::move(window), host, target, pause, std::move(stop))) return;
        // Queued behind the navigation: the lifecycle is told once its load has been asked for.
        app.run_on_main_thread([self] {
          if (auto recovery = self.lock()) recovery->lifecycle_.wait_ended();
        });
      });
  if (!started) {
    lifecycle_.wait_ended();
    return false;
  }
  return true;
}

}  // namespace telva
