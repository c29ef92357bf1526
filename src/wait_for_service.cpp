// Kept apart from the probe loop so that the loop builds and is tested
// without a shell backend.

#include <thread>

#include "shell/app.h"
#include "shell/net.h"
#include "src/reachability.h"

namespace telva {

void wait_for_service(shell::Window window, const std::string& host, const shell::Url& target,
                      bool pause_first) {
  constexpr std::chrono::seconds timeout(4);
  ReachOptions options;
  options.port = 443;
  options.connect_timeout = timeout;
  options.pause = std::chrono::seconds(3);
  // The web engine loads the service through the proxy the system names for
  // its URL; on a network that allows the web only that way, a direct probe
  // would never succeed. A slow auto-config script costs at most one probe
  // time-out; the cycle then goes direct and the next one waits on it again.
  shell::net::ProxyResolver proxies;
  const std::string url = target.href();
  options.proxy_lookup = [&proxies, &url, timeout] { return proxies.lookup(url, timeout); };
  if (pause_first) std::this_thread::sleep_for(options.pause);
  wait_until_reachable(host, options);
  // A window that is already gone is no concern of the wait.
  (void)window.navigate(target);
}

}  // namespace telva
