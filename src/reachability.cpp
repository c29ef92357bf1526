#include "src/reachability.h"

#include <thread>
#include <utility>

#include "shell/net.h"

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

// One TCP connection attempt, bounded by `timeout`; the connection is closed
// before returning, whatever the outcome.
ConnectAttempt try_connect(const shell::net::Endpoint& endpoint, std::chrono::milliseconds timeout) {
  ConnectAttempt attempt;
  attempt.address = endpoint.text;
  const auto start = Clock::now();
  shell::net::ConnectResult r = shell::net::connect(endpoint, timeout);
  attempt.outcome = outcome_of(r.result);
  attempt.error = r.result.error;
  attempt.elapsed = Clock::now() - start;
  return attempt;
}

}  // namespace

bool wait_until_reachable(const std::string& host, const ReachOptions& options) {
  for (unsigned cycle = 1;; ++cycle) {
    CycleReport report;
    report.cycle = cycle;
    shell::net::Resolution resolved = shell::net::resolve(host, options.port);
    report.resolve_error = resolved.error;
    report.outcome = resolved.endpoints.empty() ? CycleOutcome::resolve_failed : CycleOutcome::all_failed;
    for (const shell::net::Endpoint& endpoint : resolved.endpoints) {
      report.attempts.push_back(try_connect(endpoint, options.connect_timeout));
      if (report.attempts.back().outcome == AttemptOutcome::connected) {
        report.outcome = CycleOutcome::connected;
        break;
      }
    }
    const bool go_on = !options.on_cycle || options.on_cycle(report);
    if (report.outcome == CycleOutcome::connected) return true;
    if (!go_on) return false;
    std::this_thread::sleep_for(options.pause);
  }
}

}  // namespace telva
