#include "src/page_lifecycle.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace telva {
namespace {

constexpr const char* host = "music.telva.test";
constexpr const char* service = "https://music.telva.test/";
constexpr const char* splash = "telva://app.invalid/index.html";
constexpr const char* page = "https://music.telva.test/album/7";

// One event and what the lifecycle answers to it. Events:
//   first                      the window's first wait
//   ended                      a wait has asked for its target
//   at <second>                the clock moves on (it starts at 0)
//   started <url>, finished <url>
//   failed <kind> <url> [<http status>]
//   crashed <second>, hung <second>, answered <second>   (the clock moves there too)
//   changed, woke              the network changed, the machine woke
// Answers: "" (nothing), "wait <url> <pause>", "cancel", "error", "drop",
// "splash <url> <pause>", "retry <url> <pause>" (the error page, and a wait
// behind it), "reload", "keep"; a pause is "now", "paused" (the 3 s after a
// lost connection) or "in <seconds>".
struct Step {
  std::string event;
  std::string want;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

std::string describe(const PageLifecycle::Wait& w) {
  const auto pause = std::chrono::duration_cast<std::chrono::seconds>(w.pause);
  if (pause.count() == 0) return w.target.href() + " now";
  if (w.pause == PageLifecycle::return_pause) return w.target.href() + " paused";
  return w.target.href() + " in " + std::to_string(pause.count());
}

struct Driver {
  PageLifecycle life{host, *shell::Url::parse(service), splash};
  PageLifecycle::Clock::time_point now = PageLifecycle::Clock::time_point{} + std::chrono::hours(1);

  void at(const std::string& second) {
    now = PageLifecycle::Clock::time_point{} + std::chrono::hours(1) +
          std::chrono::seconds(std::stoi(second));
  }

  std::string apply(const std::string& event) {
    std::istringstream in(event);
    std::string verb, a, b;
    int status = 0;
    in >> verb >> a >> b >> status;
    if (verb == "first") return "wait " + describe(life.first_wait());
    if (verb == "ended") {
      life.wait_ended();
      return "";
    }
    if (verb == "at") {
      at(a);
      return "";
    }
    if (verb == "started" || verb == "finished") {
      const auto kind =
          verb == "started" ? shell::PageLoadKind::started : shell::PageLoadKind::finished;
      auto d = life.on_page_load(shell::PageLoadEvent{kind, a});
      if (d.cancel_wait) return d.wait || d.nudge ? "?" : "cancel";
      if (d.nudge) return d.wait ? "?" : "nudge";
      return d.wait ? "wait " + describe(*d.wait) : "";
    }
    if (verb == "failed") {
      using K = shell::LoadFailureKind;
      const K kind = a == "network"   ? K::network
                     : a == "tls"     ? K::tls
                     : a == "aborted" ? K::aborted
                                      : K::other;
      auto d = life.on_load_failed(shell::LoadFailure{kind, b, status}, now);
      using A = PageLifecycle::FailureAction;
      if (d.action == A::show_error) return d.wait ? "?" : "error";
      if (d.action == A::drop) return d.wait ? "?" : "drop";
      if (!d.wait) return "?";
      return (d.action == A::to_splash ? "splash " : "retry ") + describe(*d.wait);
    }
    if (verb == "crashed" || verb == "hung" || verb == "answered") {
      const auto kind = verb == "crashed" ? shell::ProcessEndKind::crashed
                        : verb == "hung"  ? shell::ProcessEndKind::unresponsive
                                          : shell::ProcessEndKind::answered;
      at(a);
      auto d = life.on_process_ended(shell::ProcessEnd{kind, page}, now);
      using R = shell::ProcessEndResponse;
      if (d.response == R::error_page_retrying)
        return d.wait ? "retry " + describe(*d.wait) : "error";
      if (d.wait) return "?";
      return d.response == R::reload ? "reload" : d.response == R::keep ? "keep" : "error";
    }
    if (verb == "changed" || verb == "woke") {
      auto d = life.on_connectivity(verb == "changed" ? shell::ConnectivityChange::network_changed
                                                      : shell::ConnectivityChange::resumed,
                                    now);
      if (d.nudge) return d.wait ? "?" : "nudge";
      return d.wait ? "wait " + describe(*d.wait) : "";
    }
    ADD_FAILURE() << "unknown event " << event;
    return "?";
  }
};

// The window reaches the service, then loses it; `n` rounds of: back on the
// splash page, the wait connects, the page fails again.
std::vector<Step> at_service() {
  return {{"first", std::string("wait ") + service + " now"},
          {std::string("started ") + splash, ""},
          {std::string("finished ") + splash, ""},
          {"ended", ""},
          {std::string("started ") + service, ""},
          {std::string("finished ") + service, ""}};
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Step> lost_once(const std::string& url) {
  return {{"started " + url, ""},
          {"failed network " + url, "splash " + url + " paused"},
          {"finished " + url, ""},
          {std::string("started ") + splash, ""},
          {std::string("finished ") + splash, ""},
          {"ended", ""}};
}

TEST(RetryPause, GrowsToTheCapAndStaysUnder90sWhileTheFailureIsYoung) {
  using std::chrono::seconds;
  struct Case {
    int index;
    int age;
    int pause;
  };
  const Case cases[] = {{0, 0, 10},  {1, 15, 20},   {2, 40, 40},   {3, 80, 80},   {9, 299, 80},
                        {-1, 0, 10}, {4, 300, 150}, {5, 500, 250}, {6, 600, 300}, {50, 86400, 300}};
  for (const Case& c : cases)
    EXPECT_EQ(retry_pause(c.index, seconds(c.age)), seconds(c.pause))
        << "try " << c.index << " at " << c.age << " s";
}

TEST(RetryPause, JitterOnlyShortensByAFifthAtMost) {
  using std::chrono::milliseconds;
  EXPECT_EQ(with_jitter(milliseconds(80000), 0.0), milliseconds(80000));
  EXPECT_EQ(with_jitter(milliseconds(80000), 0.5), milliseconds(72000));
  EXPECT_EQ(with_jitter(milliseconds(80000), 0.999999), milliseconds(64000));
  // Out of range: held to it.
  EXPECT_EQ(with_jitter(milliseconds(10000), 7.0), milliseconds(8000));
  EXPECT_EQ(with_jitter(milliseconds(10000), -1.0), milliseconds(10000));
}

TEST(PageLifecycle, EventSequences) {
  const std::string p = page;
  const Case cases[] = {
      {"the service at start: one wait, nothing more", at_service()},
      {"back to the splash page through the history: a wait at once",
       at_service() +
           std::vector<Step>{
               {std::string("started ") + splash, ""},
               {std::string("finished ") + splash, std::string("wait ") + service + " now"},
               // Reloaded while it waits: still one wait.
               {std::string("started ") + splash, ""},
               {std::string("finished ") + splash, ""},
               {"ended", ""},
               {std::string("started ") + service, ""},
               {std::string("finished ") + service, ""},
               // And again, later on.
               {std::string("finished ") + splash, std::string("wait ") + service + " now"}}},
      {"a lost connection: the splash page, then the page that failed",
       at_service() + lost_once(p) +
           std::vector<Step>{{"started " + p, ""}, {"finished " + p, ""}}},
      {"a second outage in one run comes back too",
       at_service() + lost_once(p) +
           std::vector<Step>{{"started " + p, ""}, {"finished " + p, ""}} + lost_once(p) +
           std::vector<Step>{{"started " + p, ""}, {"finished " + p, ""}} + lost_once(p)},
      {"three returns in a row, then the error stays; a page loaded resets the count",
       at_service() + lost_once(p) + lost_once(p) + lost_once(p) +
           std::vector<Step>{{"started " + p, ""},
                             {"failed network " + p, "retry " + p + " in 10"},
                             {"finished " + p, ""},
                             // F5 on the error page: tried again, still the error,
                             // and the try behind it still waits.
                             {"started " + p, ""},
                             {"failed network " + p, "drop"},
                             {"finished " + p, ""},
                             // It loads: the try is called off, the count starts again.
                             {"started " + p, ""},
                             {"finished " + p, "cancel"}} +
           lost_once(p)},
      {"a failure while a wait is under way is dropped, and does not count",
       std::vector<Step>{{"first", std::string("wait ") + service + " now"},
                         {"started " + p, ""},
                         {"failed network " + p, "drop"},
                         {"finished " + p, ""},
                         {"ended", ""}} +
           lost_once(p) + lost_once(p) + lost_once(p) +
           std::vector<Step>{{"failed network " + p, "retry " + p + " in 10"}}},
      {"after the bound, a failed load that ends on the splash page starts no second wait",
       std::vector<Step>{{"first", std::string("wait ") + service + " now"},
                         {std::string("finished ") + splash, ""},
                         {"ended", ""}} +
           lost_once(service) + lost_once(service) + lost_once(service) +
           std::vector<Step>{{std::string("started ") + service, ""},
                             {std::string("failed network ") + service,
                              std::string("retry ") + service + " in 10"},
                             {std::string("finished ") + splash, ""},
                             // Back onto the splash page through the history: it
                             // probes as it always does.
                             {std::string("started ") + splash, ""},
                             {std::string("finished ") + splash, "nudge"}}},
      {"the service answers while the splash page loads: its end is no move through the history",
       std::vector<Step>{
           {"first", std::string("wait ") + service + " now"},
           {std::string("started ") + splash, ""},
           {"ended", ""},
           {std::string("finished ") + splash, ""},
           {std::string("started ") + service, ""},
           {std::string("finished ") + service, ""},
           // A move back later is one.
           {std::string("finished ") + splash, std::string("wait ") + service + " now"}}},
      {"the first load of the service fails: back to the splash page",
       std::vector<Step>{{"first", std::string("wait ") + service + " now"},
                         {std::string("started ") + splash, ""},
                         {std::string("finished ") + splash, ""},
                         {"ended", ""}} +
           lost_once(service)},
      {"what is not a lost connection shows its error",
       at_service() +
           std::vector<Step>{{"failed tls " + p, "error"},
                             {"failed other " + p, "error"},
                             // A download or window.stop(): the page stays as it was.
                             {"failed aborted " + p, "error"},
                             {"failed network " + p + " 200", "error"},
                             {"failed network " + p + " 503", "error"},
                             {"failed network https://other.telva.test/", "error"},
                             {"failed network https://sub.music.telva.test/", "error"},
                             {"failed network https://music.telva.test.evil.test/", "error"},
                             {"failed network not-a-url", "error"},
                             // None of them used a return.
                             {"failed network " + p, "splash " + p + " paused"}}},
      {"an aborted load does not keep the next page from counting as loaded",
       at_service() + lost_once(p) + lost_once(p) + lost_once(p) +
           std::vector<Step>{
               {"started " + p, ""}, {"failed aborted " + p, "error"}, {"finished " + p, ""}} +
           lost_once(p)},
      {"reloads of a dead or hung page: three within two minutes, then tries with growing pauses",
       at_service() + std::vector<Step>{{"crashed 0", "reload"},
                                        {"crashed 5", "reload"},
                                        {"hung 10", "keep"},
                                        {"hung 15", "keep"},
                                        {"hung 20", "keep"},
                                        {"hung 25", "reload"},
                                        {"crashed 30", "retry " + p + " in 10"},
                                        // Dying while its try waits: the error, one try.
                                        {"crashed 33", "error"},
                                        {"ended", ""},
                                        {"started " + p, ""},
                                        {"finished " + p, ""},
                                        {"crashed 50", "retry " + p + " in 20"},
                                        {"ended", ""},
                                        {"crashed 80", "retry " + p + " in 40"},
                                        {"ended", ""},
                                        // It lived through the reload window: reloads again.
                                        {"crashed 200", "reload"}}},
      {"pages that load do not reset the reloads' bound",
       at_service() + std::vector<Step>{{"crashed 0", "reload"},
                                        {"started " + p, ""},
                                        {"finished " + p, ""},
                                        {"crashed 2", "reload"},
                                        {"finished " + p, ""},
                                        {"crashed 4", "reload"},
                                        {"finished " + p, ""},
                                        {"crashed 6", "retry " + p + " in 10"}}},
      {"a busy page is given time: reports that stop before the grace keep it",
       at_service() + std::vector<Step>{{"hung 0", "keep"},
                                        {"hung 5", "keep"},
                                        {"hung 10", "keep"},
                                        // It answered: a later hang starts afresh.
                                        {"hung 40", "keep"},
                                        {"hung 50", "keep"},
                                        {"hung 54", "keep"},
                                        {"hung 55", "reload"},
                                        // A new document's hang is its own.
                                        {"hung 100", "keep"},
                                        {"started " + p, ""},
                                        {"hung 110", "keep"},
                                        {"hung 120", "keep"},
                                        {"hung 125", "reload"},
                                        // An engine that says the page answered: the
                                        // next hang is its own, however soon.
                                        {"hung 200", "keep"},
                                        {"hung 205", "keep"},
                                        {"answered 206", "keep"},
                                        {"hung 210", "keep"},
                                        {"hung 215", "keep"},
                                        {"hung 220", "keep"},
                                        {"hung 225", "reload"}}},
      {"past the bound the pauses grow to the cap; a page that loads ends the failure",
       at_service() + lost_once(p) + lost_once(p) + lost_once(p) +
           std::vector<Step>{{"started " + p, ""},
                             {"failed network " + p, "retry " + p + " in 10"},
                             {"ended", ""},
                             {"at 12", ""},
                             {"failed network " + p, "retry " + p + " in 20"},
                             {"ended", ""},
                             {"at 35", ""},
                             {"failed network " + p, "retry " + p + " in 40"},
                             {"ended", ""},
                             {"at 80", ""},
                             {"failed network " + p, "retry " + p + " in 80"},
                             {"ended", ""},
                             {"at 170", ""},
                             {"failed network " + p, "retry " + p + " in 80"},
                             {"ended", ""},
                             // Five minutes old: half its age.
                             {"at 400", ""},
                             {"failed network " + p, "retry " + p + " in 200"},
                             {"ended", ""},
                             {"at 1000", ""},
                             {"failed network " + p, "retry " + p + " in 300"},
                             {"ended", ""},
                             {"at 4000", ""},
                             {"failed network " + p, "retry " + p + " in 300"},
                             {"ended", ""},
                             {"started " + p, ""},
                             {"finished " + p, ""},
                             // A new failure starts from the beginning.
                             {"at 5000", ""}} +
           lost_once(p) + lost_once(p) + lost_once(p) +
           std::vector<Step>{{"failed network " + p, "retry " + p + " in 10"}}},
      {"a network change or a wake ends the pause of a wait; the service page is left alone",
       at_service() +
           std::vector<Step>{{"changed", ""},
                             {"woke", ""},
                             {"started " + p, ""},
                             {"failed network " + p, "splash " + p + " paused"},
                             {"changed", "nudge"},
                             {"ended", ""}} +
           lost_once(p) + lost_once(p) +
           std::vector<Step>{{"started " + p, ""},
                             {"failed network " + p, "retry " + p + " in 10"},
                             // A network that keeps changing: once per 15 s.
                             {"at 14", ""},
                             {"woke", ""},
                             {"at 15", ""},
                             {"woke", "nudge"},
                             {"ended", ""},
                             {"started " + p, ""},
                             {"finished " + p, ""},
                             {"at 100", ""},
                             {"changed", ""}}},
      {"a refused certificate is tried again only when the network changes or the machine wakes",
       at_service() + std::vector<Step>{{"started " + p, ""},
                                        {"failed tls " + p, "error"},
                                        {"finished " + p, ""},
                                        {"at 3600", ""},
                                        {"changed", "wait " + p + " now"},
                                        {"changed", ""},
                                        {"at 3615", ""},
                                        {"changed", "nudge"},
                                        {"ended", ""},
                                        {"started " + p, ""},
                                        {"failed tls " + p, "error"},
                                        {"finished " + p, ""},
                                        {"at 3630", ""},
                                        {"woke", "wait " + p + " now"},
                                        {"ended", ""},
                                        {"started " + p, ""},
                                        {"finished " + p, ""},
                                        {"changed", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    for (std::size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(d.apply(c.steps[i].event), c.steps[i].want)
          << "step " << i << ": " << c.steps[i].event;
  }
}

}  // namespace
}  // namespace telva
