#include "src/page_lifecycle.h"

#include <algorithm>
#include <utility>

namespace telva {

using std::chrono::seconds;

seconds retry_pause(int index, seconds age) {
  constexpr seconds young{300};
  constexpr seconds cap{300};
  if (age < young) return seconds(10) * (1 << std::clamp(index, 0, 3));
  return std::clamp(age / 2, seconds(80), cap);
}

std::chrono::milliseconds with_jitter(std::chrono::milliseconds pause, double unit) {
  unit = std::clamp(unit, 0.0, 1.0);
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
      static_cast<double>(pause.count()) * (1.0 - unit / 5.0)));
}

PageLifecycle::PageLifecycle(std::string service_host, shell::Url service_url,
                             std::string splash_url)
    : service_host_(std::move(service_host)),
      service_url_(std::move(service_url)),
      splash_url_(std::move(splash_url)) {}

PageLifecycle::Wait PageLifecycle::first_wait() {
  waiting_ = true;
  return Wait{service_url_, {}};
}

void PageLifecycle::wait_ended() {
  waiting_ = false;
  trying_ = false;
}

PageLifecycle::Wait PageLifecycle::next_try(shell::Url target, Clock::time_point now) {
  const auto age = std::chrono::duration_cast<seconds>(now - failing_since_);
  waiting_ = true;
  trying_ = true;
  return Wait{std::move(target), retry_pause(tries_++, age)};
}

void PageLifecycle::failing(Failing kind, Clock::time_point now) {
  if (failing_ == kind) return;
  failing_ = kind;
  failing_since_ = now;
  tries_ = 0;
}

void PageLifecycle::succeeded() {
  failing_ = Failing::none;
  tries_ = 0;
  refused_.reset();
}

PageLifecycle::LoadDecision PageLifecycle::on_page_load(const shell::PageLoadEvent& event) {
  if (event.kind == shell::PageLoadKind::started) {
    failed_ = false;
    // Another document: whatever hung was the one before.
    hang_since_.reset();
    return {};
  }
  if (event.url == splash_url_) {
    // Reached with nothing to take it on: a move through the history. An
    // engine that reports a failed load's end with the page it stayed on
    // reports no move, and the window's first page is its start: a wait
    // that connected while it loaded has its navigation held behind it.
    if (!std::exchange(first_finished_, true) || failed_) return {};
    // Our own way back to it is followed by its wait, whose pause stays.
    if (waiting_) return {std::nullopt, false, trying_};
    waiting_ = true;
    return {Wait{service_url_, {}}, false, false};
  }
  if (failed_) return {};
  returns_ = 0;
  // A page that dies after it loaded has not recovered: that failure ends
  // once its process lives through the reload window.
  if (failing_ != Failing::process) succeeded();
  // The user's reload got there first.
  trying_ = false;
  return {std::nullopt, std::exchange(waiting_, false), false};
}

PageLifecycle::FailureDecision PageLifecycle::on_load_failed(const shell::LoadFailure& failure,
                                                             Clock::time_point now) {
  // An aborted load left the page as it was; a response means the server is
  // there, and what it sent is a page.
  if (failure.kind == shell::LoadFailureKind::aborted || failure.http_status != 0) return {};
  failed_ = true;
  if (failure.kind != shell::LoadFailureKind::network &&
      failure.kind != shell::LoadFailureKind::tls)
    return {};
  auto target = shell::Url::parse(failure.url);
  if (!target || target->host() != service_host_) return {};
  if (failure.kind == shell::LoadFailureKind::tls) {
    refused_ = std::move(*target);
    return {};
  }
  if (waiting_) return {FailureAction::drop, std::nullopt};
  failing(Failing::network, now);
  if (returns_ >= most_returns)
    return {FailureAction::show_error_retrying, next_try(std::move(*target), now)};
  ++returns_;
  waiting_ = true;
  return {FailureAction::to_splash, Wait{std::move(*target), return_pause}};
}

PageLifecycle::ProcessDecision PageLifecycle::on_process_ended(const shell::ProcessEnd& end,
                                                               Clock::time_point now) {
  using R = shell::ProcessEndResponse;
  if (end.kind == shell::ProcessEndKind::answered) {
    hang_since_.reset();
    return {R::keep, std::nullopt};
  }
  if (end.kind == shell::ProcessEndKind::unresponsive) {
    if (!hang_since_ || now - hang_last_ > hang_report_gap) hang_since_ = now;
    hang_last_ = now;
    if (now - *hang_since_ < hang_grace) return {R::keep, std::nullopt};
  }
  hang_since_.reset();
  // Past the bound, a page that lived through the reload window has
  // recovered.
  if (failing_ == Failing::process && now - last_end_ >= reload_window) succeeded();
  last_end_ = now;
  while (!reloads_.empty() && now - reloads_.front() >= reload_window) reloads_.pop_front();
  if (failing_ != Failing::process && static_cast<int>(reloads_.size()) < most_reloads) {
    reloads_.push_back(now);
    return {R::reload, std::nullopt};
  }
  failing(Failing::process, now);
  if (waiting_) return {R::error_page_retrying, std::nullopt};
  // The page it showed, if it was the service's; else the service itself.
  auto target = shell::Url::parse(end.url);
  if (!target || target->host() != service_host_) target = service_url_;
  return {R::error_page_retrying, next_try(std::move(*target), now)};
}

PageLifecycle::ChangeDecision PageLifecycle::on_connectivity(shell::ConnectivityChange,
                                                             Clock::time_point now) {
  if (!waiting_ && !refused_) return {};
  if (last_change_ && now - *last_change_ < change_spacing) return {};
  last_change_ = now;
  if (waiting_) return {true, std::nullopt};
  waiting_ = true;
  return {false, Wait{*std::exchange(refused_, std::nullopt), {}}};
}

}  // namespace telva
