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
//   a dead or hung page process within `reload_window`, the window stays on
//   an error page the user can read; a reload (F5) tries again.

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
  static constexpr std::chrono::seconds reload_window{60};

  // A wait for the service to start: when it connects, the window loads
  // `target`. After a failure it pauses first, so that a server that accepts
  // connections but fails every page is not tried in a tight loop.
  struct Wait {
    shell::Url target;
    bool pause_first = false;
    bool operator==(const Wait&) const = default;
  };

  // `splash_url`: the splash page's address as the engine reports it.
  PageLifecycle(std::string service_host, shell::Url service_url, std::string splash_url);

  // The window's first wait, started with the window.
  Wait first_wait();
  // A wait has connected and asked for its target.
  void wait_ended();
  bool waiting() const { return waiting_; }

  // A load of the main frame started or finished: a wait to start, if any.
  std::optional<Wait> on_page_load(const shell::PageLoadEvent& event);

  enum class FailureAction {
    // Not a lost connection: the window shows the error (or nothing, for an
    // aborted load).
    show_error,
    // A wait already under way will load the service again: show nothing.
    drop,
    // Back to the splash page, and `wait` with it.
    to_splash,
  };
  struct FailureDecision {
    FailureAction action = FailureAction::show_error;
    std::optional<Wait> wait;  // with to_splash
  };
  FailureDecision on_load_failed(const shell::LoadFailure& failure);

  // True: load the page again; false: leave the window on the error page.
  bool on_process_ended(const shell::ProcessEnd& end, Clock::time_point now);

 private:
  std::string service_host_;
  shell::Url service_url_;
  std::string splash_url_;
  bool waiting_ = false;
  // Returns to the splash page since a page last loaded.
  int returns_ = 0;
  // A failure was reported for the load under way: its "finished" is no page.
  bool failed_ = false;
  // The window's first page has finished loading.
  bool first_finished_ = false;
  std::deque<Clock::time_point> reloads_;
};

}  // namespace telva
