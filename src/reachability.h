#pragma once
// The wait for the service: probe the service host with plain TCP connections
// (or the proxy the system names for it) until one opens. The main window's
// wait, with its settings, is src/wait_for_service.h.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "shell/net.h"
#include "shell/tasks.h"
#include "src/probe_route.h"

namespace telva {

enum class AttemptOutcome { connected, failed, timed_out };

struct ConnectAttempt {
  Route route = Route::direct;
  std::string address;  // numeric, e.g. "127.0.0.1" or "::1"
  AttemptOutcome outcome = AttemptOutcome::failed;
  int error = 0;         // the system's error code of a failed attempt
  int proxy_status = 0;  // an HTTP proxy's answer to the tunnel request
  std::chrono::steady_clock::duration elapsed{};
};

enum class CycleOutcome {
  connected,
  // The resolver failed or knew no address for the host (for a proxy
  // route: for any of the proxies).
  resolve_failed,
  // Every address refused or timed out.
  all_failed,
};

struct CycleReport {
  unsigned cycle = 0;  // 1 for the first
  CycleOutcome outcome = CycleOutcome::resolve_failed;
  int resolve_error = 0;                 // the resolver's code when resolution failed
  std::vector<ProbeTarget> targets;      // the routes of this cycle, in order
  std::string proxy_error;               // why the proxy look-up gave no answer, if it did not
  std::vector<ConnectAttempt> attempts;  // in the order they were made
};

struct ReachOptions {
  uint16_t port = 443;
  std::chrono::milliseconds connect_timeout{4000};
  std::chrono::milliseconds pause{3000};
  // Before the first cycle.
  std::chrono::milliseconds first_pause{0};
  // Told about every cycle, before the pause. Returning false ends the wait
  // (tests use it to bound an endless one); ignored after a connection.
  std::function<bool(const CycleReport&)> on_cycle;
  // Asked at the start of each cycle for the system's proxies for the
  // service; unset, every cycle goes straight to the host.
  std::function<shell::net::ProxyAnswer()> proxy_lookup;
  // Asked for, the wait ends at once in a pause, else once the step under
  // way (a look-up, a name's resolution, one attempt) is over. Unset: never.
  std::stop_token stop;
  // Rung, a pause ends at once and the next cycle starts (the network
  // changed, the machine woke). Unset: pauses run their time.
  std::shared_ptr<shell::Wakeup> wakeup;
};

// Loops until a TCP connection to `host` opens, closing it at once; nothing
// is sent. A literal IPv4 or IPv6 address (bracketed or not) is used as it
// is; any other host is resolved afresh each cycle. Returns true when a
// connection opened, false when `on_cycle` or `stop` ended the wait.
// Where the system names a proxy for the service, the probe goes to the
// proxy instead, and the service host is neither resolved nor sent anywhere
// else: an HTTP proxy is asked for a tunnel to the host (nothing is sent
// through it), an HTTPS or SOCKS proxy only has to accept the connection.
bool wait_until_reachable(const std::string& host, const ReachOptions& options);

// The fixed settings of the wait for the service: port 443, 4 s per
// address, 3 s between cycles, no limit; `first_pause` before the first
// cycle (none at start).
ReachOptions service_wait_options(std::chrono::milliseconds first_pause);

}  // namespace telva
