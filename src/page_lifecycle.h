#pragma once
// What the main window does when its page is lost: the rules, kept apart
// from threads and the engine so that a table of event sequences tests them.
// Fed on the main thread with the engine's events, in the order they come.
//
// - Only a lost connection to the service goes back to the splash page: a
//   network failure of a service page for which no response arrived. It
//   waits there and then loads the address that failed.
// - The splash page never strands the window: when it shows and no wait is
//   under way (the user went back to it through the history), a wait for the
//   service starts at once.
// - Recovery has a bound: after `most_returns` returns to the splash page in
//   a row with no page loaded in between, and after `most_reloads` reloads of
//   a dead or hung page process within `reload_window`, the window shows an
//   error page the user can read.
// - Recovery never gives up: past the bound, the window keeps trying behind
//   the error page, each try a wait for the service and a load, after a
//   pause that grows with the failure's age (retry_pause); a page that loads
//   ends it. A reload (F5) tries at once.
// - A page that hangs is given time: it counts as hung only once the
//   engine's reports have gone on for `hang_grace`; one that answers in
//   between is left exactly as it was.
// - A change of the network or a wake from sleep cuts a failure's pause
//   short, and tries a refused certificate again (it is never accepted). The
//   service page that shows is left alone: its own code has its connections.

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/url.h"

namespace telva {

class PageLifecycle {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int most_returns = 3;
  static constexpr int most_reloads = 3;
  // Two minutes: a page that hangs for good is replaced once its grace is
  // over, about every 20 s, and must still reach the bound.
  static constexpr std::chrono::seconds reload_window{120};
  // The engines report a page that leaves an input event unanswered within
  // about 3 s, and again every few seconds while it stays so; a busy start
  // on a slow machine takes longer than that.
  static constexpr std::chrono::seconds hang_grace{15};
  // Reports further apart than this belong to different hangs: the page
  // answered in between.
  static constexpr std::chrono::seconds hang_report_gap{12};
  static constexpr std::chrono::seconds change_spacing{15};
  // The pause before a wait after a lost connection, while under the bound.
  static constexpr std::chrono::seconds return_pause{3};

  // A wait for the service to start: when it connects, the window loads
  // `target`. `pause` comes first, so that a server that accepts
  // connections but fails every page is not tried in a tight loop.
  struct Wait {
    shell::Url target;
    Clock::duration pause{};
    bool operator==(const Wait&) const = default;
  };

  // `splash_url`: the splash page's address as the engine reports it.
  PageLifecycle(std::string service_host, shell::Url service_url, std::string splash_url);

  // The window's first wait, started with the window.
  Wait first_wait();
  // A wait has connected and asked for its target.
  void wait_ended();
  bool waiting() const { return waiting_; }
  // The host whose pages are the service's, and that its waits probe.
  const std::string& service_host() const { return service_host_; }

  struct LoadDecision {
    std::optional<Wait> wait;  // to start
    // A service page has loaded while a wait was under way: stop it, so that
    // it does not load the page again behind the user's back.
    bool cancel_wait = false;
    // The user went back onto the splash page while a try waits out its
    // pause: the splash page probes as it always does.
    bool nudge = false;
  };
  // A load of the main frame started or finished.
  LoadDecision on_page_load(const shell::PageLoadEvent& event);

  enum class FailureAction {
    // Not a lost connection: the window shows the error (or nothing, for an
    // aborted load).
    show_error,
    // Past the bound: the error, and `wait` behind it.
    show_error_retrying,
    // A wait already under way will load the service again: show nothing.
    drop,
    // Back to the splash page, and `wait` with it.
    to_splash,
  };
  struct FailureDecision {
    FailureAction action = FailureAction::show_error;
    std::optional<Wait> wait;  // with to_splash and show_error_retrying
  };
  FailureDecision on_load_failed(const shell::LoadFailure& failure, Clock::time_point now);

  struct ProcessDecision {
    shell::ProcessEndResponse response = shell::ProcessEndResponse::error_page;
    std::optional<Wait> wait;  // with error_page_retrying
  };
  ProcessDecision on_process_ended(const shell::ProcessEnd& end, Clock::time_point now);

  struct ChangeDecision {
    // End the pause of the wait under way: it probes at once.
    bool nudge = false;
    std::optional<Wait> wait;  // to start
  };
  // Honoured at most once per `change_spacing`: a network that keeps
  // changing (links of containers coming and going) does not make the
  // window try without pause.
  ChangeDecision on_connectivity(shell::ConnectivityChange change, Clock::time_point now);

 private:
  enum class Failing { none, network, process };

  // Past the bound: the next try, its pause from the failure's age.
  Wait next_try(shell::Url target, Clock::time_point now);
  // A failure of `kind` is under way: since now, unless it already was.
  void failing(Failing kind, Clock::time_point now);
  void succeeded();

  std::string service_host_;
  shell::Url service_url_;
  std::string splash_url_;
  bool waiting_ = false;
  bool trying_ = false;  // the wait under way is a try past the bound
  // Returns to the splash page since a page last loaded.
  int returns_ = 0;
  // A failure was reported for the load under way: its "finished" is no page.
  bool failed_ = false;
  // The window's first page has finished loading.
  bool first_finished_ = false;
  std::deque<Clock::time_point> reloads_;
  Clock::time_point last_end_{};  // the page process's last end
  // The failure under way: since when, and the tries made past its bound.
  Failing failing_ = Failing::none;
  Clock::time_point failing_since_{};
  int tries_ = 0;
  // The first report of the hang under way, and the last one.
  std::optional<Clock::time_point> hang_since_;
  Clock::time_point hang_last_{};
  // A service page whose certificate was refused: tried again only when the
  // network changes or the machine wakes.
  std::optional<shell::Url> refused_;
  std::optional<Clock::time_point> last_change_;  // the last one honoured
};

// The pause before try `index` (0 for the first) past the bound, of a
// failure that began `age` ago: 10, 20, 40 s, then 80 s until the failure is
// 5 minutes old, then half its age, at most 5 minutes. Under 90 s while the
// failure is young, so that a short outage is over within 90 s of its end.
std::chrono::seconds retry_pause(int index, std::chrono::seconds age);

// `pause` shortened by up to a fifth, by `unit` in [0, 1): clients that
// failed together do not all come back in the same second, and none waits
// longer than its pause.
std::chrono::milliseconds with_jitter(std::chrono::milliseconds pause, double unit);

}  // namespace telva
