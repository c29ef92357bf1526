// Kept apart from the probe loop so that the loop builds and is tested
// without a shell backend.

#include "shell/app.h"
#include "src/reachability.h"

namespace telva {

void wait_for_service(shell::Window window, std::string host, shell::Url service_url) {
  ReachOptions options;
  options.port = 443;
  options.connect_timeout = std::chrono::seconds(4);
  options.pause = std::chrono::seconds(3);
  wait_until_reachable(host, options);
  // A window that is already gone is no concern of the wait.
  (void)window.navigate(service_url);
}

}  // namespace telva
