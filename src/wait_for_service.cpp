// Kept apart from the probe loop so that the loop builds and is tested
// without a shell backend.

#include "src/wait_for_service.h"

#include "shell/net.h"
#include "src/reachability.h"
#include "src/start_trace.h"

namespace telva {

bool wait_for_service(const std::string& host, const shell::Url& target,
                      std::chrono::milliseconds first_pause, std::shared_ptr<shell::Wakeup> wakeup,
                      std::stop_token stop) {
  ReachOptions options = service_wait_options(first_pause);
  options.stop = std::move(stop);
  options.wakeup = std::move(wakeup);
  // The web engine loads the service through the proxy the system names for
  // its URL; on a network that allows the web only that way, a direct probe
  // would never succeed. One resolver for the whole wait, which keeps its
  // answer while the system's settings and network stay the same: a slow
  // look-up (automatic detection) costs at most one probe time-out, once; the
  // cycle then goes direct and the next one waits on the same look-up again.
  shell::net::ProxyResolver proxies;
  const std::string url = target.href();
  options.proxy_lookup = [&proxies, &url, timeout = options.connect_timeout] {
    return proxies.lookup(url, timeout);
  };
  trace_step("probe.start");
  options.on_cycle = [](const CycleReport& report) {
    trace_step(report.outcome == CycleOutcome::connected ? "probe.connected" : "probe.failed");
    return true;
  };
  return wait_until_reachable(host, options);
}

}  // namespace telva
