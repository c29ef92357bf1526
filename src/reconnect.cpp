/*
 * Filters load failures down to network errors on the service host, then hands the wait to a
 * detached thread; the shared flag stays set from the exchange until that wait returns.
 */
#include "src/reconnect.h"

#include <thread>

#include "shell/local_content.h"
#include "src/reachability.h"

namespace telva {

bool reconnect_on_failure(shell::WebView& view, const shell::LoadFailure& failure,
                          const std::string& service_host,
                          const std::shared_ptr<std::atomic<bool>>& waiting) {
  if (failure.kind != shell::LoadFailureKind::network) return false;
  auto target = shell::Url::parse(failure.url);
  if (!target || target->host() != service_host) return false;
  // The page is gone either way; a wait already under way will load it.
  if (waiting->exchange(true)) return true;
  shell::Window window = view.window();
  if (auto splash = shell::Url::parse(shell::local_content_url("index.html")))
    (void)window.navigate(*splash);
  try {
    // The detached thread can outlive view and failure, so it owns copies.
    std::thread([window, host = service_host, target = std::move(*target), waiting]() mutable {
      wait_for_service_again(std::move(window), std::move(host), std::move(target));
      waiting->store(false);
    }).detach();
  } catch (...) {
    // Without this, a failed thread start would block later waits.
    waiting->store(false);
  }
  return true;
}

}  // namespace telva
