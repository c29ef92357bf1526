#include "src/page_lifecycle.h"

#include <utility>

namespace telva {

PageLifecycle::PageLifecycle(std::string service_host, shell::Url service_url,
                             std::string splash_url)
    : service_host_(std::move(service_host)),
      service_url_(std::move(service_url)),
      splash_url_(std::move(splash_url)) {}

PageLifecycle::Wait PageLifecycle::first_wait() {
  waiting_ = true;
  return Wait{service_url_, false};
}

void PageLifecycle::wait_ended() {
  waiting_ = false;
}

std::optional<PageLifecycle::Wait> PageLifecycle::on_page_load(const shell::PageLoadEvent& event) {
  if (event.kind == shell::PageLoadKind::started) {
    failed_ = false;
    return std::nullopt;
  }
  if (event.url == splash_url_) {
    // Reached with nothing to take it on: a move through the history. An
    // engine that reports a failed load's end with the page it stayed on
    // reports no move, and the window's first page is its start: a wait
    // that connected while it loaded has its navigation held behind it.
    if (!std::exchange(first_finished_, true) || waiting_ || failed_) return std::nullopt;
    waiting_ = true;
    return Wait{service_url_, false};
  }
  if (!failed_) returns_ = 0;
  return std::nullopt;
}

PageLifecycle::FailureDecision PageLifecycle::on_load_failed(const shell::LoadFailure& failure) {
  // An aborted load left the page as it was; a response means the server is
  // there, and what it sent is a page.
  if (failure.kind == shell::LoadFailureKind::aborted || failure.http_status != 0) return {};
  failed_ = true;
  if (failure.kind != shell::LoadFailureKind::network) return {};
  auto target = shell::Url::parse(failure.url);
  if (!target || target->host() != service_host_) return {};
  if (waiting_) return {FailureAction::drop, std::nullopt};
  if (returns_ >= most_returns) return {};
  ++returns_;
  waiting_ = true;
  return {FailureAction::to_splash, Wait{std::move(*target), true}};
}

bool PageLifecycle::on_process_ended(const shell::ProcessEnd&, Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= reload_window) reloads_.pop_front();
  if (static_cast<int>(reloads_.size()) >= most_reloads) return false;
  reloads_.push_back(now);
  return true;
}

}  // namespace telva
