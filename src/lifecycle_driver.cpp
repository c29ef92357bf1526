#include "src/lifecycle_driver.h"

#include "shell/local_content.h"
#include "src/start_trace.h"
#include "src/wait_for_service.h"

namespace telva {

namespace {
// The splash page's address, as the engines report it.
const std::string& splash_page() {
  static const std::string url = shell::local_content_url("index.html");
  return url;
}
}  // namespace

LifecycleDriver::LifecycleDriver(shell::App app, std::string service_host, shell::Url service_url)
    : app_(std::move(app)),
      lifecycle_(std::move(service_host), std::move(service_url), splash_page()),
      jitter_(std::random_device{}()) {
  if (auto splash = shell::Url::parse(splash_page())) splash_ = std::move(*splash);
}

void LifecycleDriver::attach(const std::shared_ptr<LifecycleDriver>& driver,
                             shell::WebViewDesc& view) {
  using Clock = PageLifecycle::Clock;
  view.on_page_load = [driver, shown = std::move(view.on_page_load)](
                          shell::WebView& v, const shell::PageLoadEvent& event) {
    // The address is joined to the step only when tracing is on.
    trace_step(event.kind == shell::PageLoadKind::started ? "load.started" : "load.finished",
               event.url);
    if (shown) shown(v, event);
    PageLifecycle::LoadDecision decision = driver->lifecycle_.on_page_load(event);
    if (decision.cancel_wait) driver->cancel_wait();
    if (decision.nudge) driver->ring_wait();
    if (decision.wait) (void)driver->start_wait(v.window(), std::move(*decision.wait));
  };
  view.on_load_failed = [driver](shell::WebView& v, const shell::LoadFailure& failure) {
    using Action = PageLifecycle::FailureAction;
    using R = shell::LoadFailureResponse;
    PageLifecycle::FailureDecision decision =
        driver->lifecycle_.on_load_failed(failure, Clock::now());
    switch (decision.action) {
      case Action::show_error:
        return R::error_page;
      case Action::drop:
        return R::handled;
      case Action::to_splash: {
        shell::Window window = v.window();
        if (driver->splash_) (void)window.navigate(*driver->splash_);
        (void)driver->start_wait(std::move(window), std::move(*decision.wait));
        return R::handled;
      }
      case Action::show_error_retrying:
        // Without its wait the page would say it tries again and never would.
        return driver->start_wait(v.window(), std::move(*decision.wait)) ? R::error_page_retrying
                                                                         : R::error_page;
    }
    return R::error_page;
  };
  view.on_process_ended = [driver](shell::WebView& v, const shell::ProcessEnd& end) {
    PageLifecycle::ProcessDecision decision =
        driver->lifecycle_.on_process_ended(end, Clock::now());
    if (decision.wait && !driver->start_wait(v.window(), std::move(*decision.wait)))
      return shell::ProcessEndResponse::error_page;
    return decision.response;
  };
  view.on_connectivity = [driver](shell::WebView& v, shell::ConnectivityChange change) {
    PageLifecycle::ChangeDecision decision =
        driver->lifecycle_.on_connectivity(change, Clock::now());
    if (decision.nudge) driver->ring_wait();
    if (decision.wait) (void)driver->start_wait(v.window(), std::move(*decision.wait));
  };
}

shell::Result<> LifecycleDriver::start(shell::Window window) {
  // Without its first wait the window would never reach the service.
  if (!start_wait(std::move(window), lifecycle_.first_wait()))
    return shell::Error{"cannot start the wait for the service"};
  return shell::ok();
}

void LifecycleDriver::ring_wait() {
  if (current_) current_->wakeup->ring();
}

void LifecycleDriver::cancel_wait() {
  if (auto control = std::exchange(current_, nullptr)) control->cancel.request_stop();
}

bool LifecycleDriver::start_wait(shell::Window window, PageLifecycle::Wait wait) {
  cancel_wait();
  auto control = std::make_shared<WaitControl>();
  auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(wait.pause);
  // Past the bound, many windows that failed together come back apart.
  if (pause > PageLifecycle::return_pause)
    pause = with_jitter(pause, std::uniform_real_distribution<double>(0.0, 1.0)(jitter_));
  auto started = app_.start_task([window = std::move(window), host = lifecycle_.service_host(),
                                  target = std::move(wait.target), pause, control, app = app_,
                                  self = weak_from_this()](std::stop_token stop) mutable {
    // Ended by the application or by the lifecycle: nobody to report to.
    std::stop_callback on_end(stop, [&control] { control->cancel.request_stop(); });
    if (!wait_for_service(host, target, pause, control->wakeup, control->cancel.get_token()))
      return;
    // On the main thread, where a load that came first has cancelled it.
    app.run_on_main_thread(
        [self, control, window = std::move(window), target = std::move(target)]() mutable {
          auto driver = self.lock();
          if (!driver || driver->current_ != control) return;
          driver->current_ = nullptr;
          driver->lifecycle_.wait_ended();
          trace_step("navigate");
          // A window that is already gone is no concern of the wait.
          (void)window.navigate(target);
        });
  });
  if (!started) {
    lifecycle_.wait_ended();
    return false;
  }
  current_ = std::move(control);
  return true;
}

}  // namespace telva
