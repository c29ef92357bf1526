/*
 * Blocks the calling thread until the service host, or a proxy on the way to it, accepts a
 * connection. Each cycle turns the proxy answer into targets, resolves each one and tries its
 * addresses in order, stopping at the first that connects. The cycle's report then goes to
 * on_cycle, and a pause precedes the next cycle. The result is true for a connection, and false
 * when a pause or on_cycle ends the wait or a stop is seen.
 */
#include "src/reachability.h"

#include <utility>

#include "shell/net.h"
#include "shell/tasks.h"

namespace telva {
namespace {

using Clock = std::chrono::steady_clock;

AttemptOutcome outcome_of(const shell::net::IoResult& r) {
  switch (r.status) {
    case shell::net::IoStatus::ok:
      return AttemptOutcome::connected;
    case shell::net::IoStatus::timed_out:
      return AttemptOutcome::timed_out;
    case shell::net::IoStatus::failed:
      break;
  }
  return AttemptOutcome::failed;
}

// Asks the HTTP proxy on `conn` for a tunnel to the service and reads the
// status line of its answer.
void ask_for_tunnel(shell::net::Connection& conn, const std::string& service_host, uint16_t port,
                    Clock::time_point deadline, ConnectAttempt& attempt) {
  // Keeps a timeout distinct from other failures; whatever else is passed in counts as failed,
  // including the made-up result at the end of the loop.
  auto fail = [&](const shell::net::IoResult& r) {
    attempt.outcome = r.status == shell::net::IoStatus::timed_out ? AttemptOutcome::timed_out
                                                                  : AttemptOutcome::failed;
    attempt.error = r.error;
  };
  if (auto sent = conn.send_all(connect_request(service_host, port), deadline);
      sent.status != shell::net::IoStatus::ok)
    return fail(sent);
  // A status line longer than this is no proxy's.
  constexpr std::size_t limit = 1024;
  std::string received;
  // Each pass starts with fewer than 1024 bytes held, since reaching the limit returns below, so
  // limit - before cannot wrap. With 1000 bytes held, the next receive is given 24.
  for (;;) {
    const std::size_t before = received.size();
    if (auto got = conn.receive(received, limit - before, deadline);
        got.status != shell::net::IoStatus::ok)
      return fail(got);
    // Parsed before the size checks, so a status line completed by the very bytes that reach the
    // limit still counts.
    const ConnectReply reply = parse_connect_reply(received);
    if (reply.state == ConnectReply::State::complete) {
      attempt.proxy_status = reply.status;
      // A 200 or a 407 gives connected, a 502 gives failed; the status is kept in either case.
      attempt.outcome =
          proxy_lets_through(reply.status) ? AttemptOutcome::connected : AttemptOutcome::failed;
      return;
    }
    // Closed early, not HTTP, or too long.
    if (reply.state == ConnectReply::State::malformed || received.size() == before ||
        received.size() >= limit)
      return fail({shell::net::IoStatus::failed, 0});
  }
}

// One attempt on one address of a target, bounded by `timeout` as a whole;
// the connection is closed before returning, whatever the outcome.
ConnectAttempt try_target(const ProbeTarget& target, const shell::net::Endpoint& endpoint,
                          const std::string& service_host, uint16_t service_port,
                          std::chrono::milliseconds timeout) {
  ConnectAttempt attempt;
  attempt.route = target.route;
  attempt.address = endpoint.text;
  const auto start = Clock::now();
  shell::net::ConnectResult r = shell::net::connect(endpoint, timeout);
  attempt.outcome = outcome_of(r.result);
  attempt.error = r.result.error;
  // Only an HTTP proxy is asked for a tunnel. For the direct, HTTPS proxy and SOCKS routes, the
  // accepted connection alone counts as connected.
  if (attempt.outcome == AttemptOutcome::connected && target.route == Route::http_proxy) {
    attempt.outcome = AttemptOutcome::failed;
    // The deadline runs from before the connect, so both steps share one timeout: with 4 s, a
    // connect that took 1.5 s leaves 2.5 s for the tunnel.
    ask_for_tunnel(r.connection, service_host, service_port, start + timeout, attempt);
  }
  attempt.elapsed = Clock::now() - start;
  return attempt;
}

}  // namespace

bool wait_until_reachable(const std::string& host, const ReachOptions& options) {
  const std::stop_token& stop = options.stop;
  auto pause = [&](std::chrono::milliseconds duration) {
    return options.wakeup ? options.wakeup->sleep(stop, duration)
                          : shell::sleep_unless_stopped(stop, duration);
  };
  if (!pause(options.first_pause)) return false;
  for (unsigned cycle = 1;; ++cycle) {
    if (stop.stop_requested()) return false;
    CycleReport report;
    report.cycle = cycle;
    shell::net::ProxyAnswer proxies;
    if (options.proxy_lookup) {
      // Asked again in every cycle, so a proxy setting changed during the wait takes effect from
      // the next one.
      proxies = options.proxy_lookup();
      report.proxy_error = proxies.error;
    } else {
      proxies.answered = true;
      proxies.uris = {"direct://"};
    }
    report.targets = probe_targets(proxies, host, options.port);
    // Stays resolve_failed only if no target resolves. One that resolves turns it into all_failed,
    // and a later target that does not resolve leaves it so.
    report.outcome = CycleOutcome::resolve_failed;
    for (const ProbeTarget& target : report.targets) {
      if (stop.stop_requested()) return false;
      shell::net::Resolution resolved = shell::net::resolve(target.host, target.port);
      if (resolved.endpoints.empty()) {
        report.resolve_error = resolved.error;
        continue;
      }
      report.outcome = CycleOutcome::all_failed;
      for (const shell::net::Endpoint& endpoint : resolved.endpoints) {
        // The stop is looked at between attempts, not inside one: a stop that arrives during an
        // attempt takes effect once that attempt ends, which connect_timeout bounds.
        if (stop.stop_requested()) return false;
        report.attempts.push_back(
            try_target(target, endpoint, host, options.port, options.connect_timeout));
        if (report.attempts.back().outcome == AttemptOutcome::connected) {
          report.outcome = CycleOutcome::connected;
          break;
        }
      }
      // The break above leaves only the address loop; this one keeps the remaining targets from
      // being tried.
      if (report.outcome == CycleOutcome::connected) break;
    }
    // on_cycle sees the connected cycle too, but its answer cannot undo a connection: go_on is
    // read only after the success return.
    const bool go_on = !options.on_cycle || options.on_cycle(report);
    if (report.outcome == CycleOutcome::connected) return true;
    if (!go_on || !pause(options.pause)) return false;
  }
}

// The 4 s apply to each address, not to a cycle: two addresses that both time out take 8 s, and
// with the 3 s pause the next cycle starts after about 11 s, look-ups aside. The stop token,
// wakeup, proxy look-up and on_cycle are left for the caller to set.
ReachOptions service_wait_options(std::chrono::milliseconds first_pause) {
  ReachOptions options;
  options.port = 443;
  options.connect_timeout = std::chrono::seconds(4);
  options.pause = std::chrono::seconds(3);
  options.first_pause = first_pause;
  return options;
}

}  // namespace telva
