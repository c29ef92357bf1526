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
//   started <url>, finished <url>
//   failed <kind> <url> [<http status>]
//   crashed <second>, hung <second>
// Answers: "" (nothing), "wait <url> now|paused", "error", "drop",
// "splash <url> paused", "reload", "stay".
struct Step {
  std::string event;
  std::string want;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

std::string describe(const PageLifecycle::Wait& w) {
  return w.target.href() + (w.pause_first ? " paused" : " now");
}

std::string apply(PageLifecycle& life, const std::string& event) {
  std::istringstream in(event);
  std::string verb, a, b;
  int status = 0;
  in >> verb >> a >> b >> status;
  if (verb == "first") return "wait " + describe(life.first_wait());
  if (verb == "ended") {
    life.wait_ended();
    return "";
  }
  if (verb == "started" || verb == "finished") {
    const auto kind =
        verb == "started" ? shell::PageLoadKind::started : shell::PageLoadKind::finished;
    auto wait = life.on_page_load(shell::PageLoadEvent{kind, a});
    return wait ? "wait " + describe(*wait) : "";
  }
  if (verb == "failed") {
    using K = shell::LoadFailureKind;
    const K kind = a == "network"   ? K::network
                   : a == "tls"     ? K::tls
                   : a == "aborted" ? K::aborted
                                    : K::other;
    auto d = life.on_load_failed(shell::LoadFailure{kind, b, status});
    using A = PageLifecycle::FailureAction;
    if (d.action == A::show_error) return "error";
    if (d.action == A::drop) return "drop";
    return "splash " + describe(*d.wait);
  }
  if (verb == "crashed" || verb == "hung") {
    const auto kind =
        verb == "crashed" ? shell::ProcessEndKind::crashed : shell::ProcessEndKind::unresponsive;
    const auto now = PageLifecycle::Clock::time_point{} + std::chrono::hours(1) +
                     std::chrono::seconds(std::stoi(a));
    return life.on_process_ended(shell::ProcessEnd{kind, page}, now) ? "reload" : "stay";
  }
  ADD_FAILURE() << "unknown event " << event;
  return "?";
}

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
                             {"failed network " + p, "error"},
                             {"finished " + p, ""},
                             // F5 on the error page: tried again, still the error.
                             {"started " + p, ""},
                             {"failed network " + p, "error"},
                             {"finished " + p, ""},
                             // It loads: the count starts again.
                             {"started " + p, ""},
                             {"finished " + p, ""}} +
           lost_once(p)},
      {"a failure while a wait is under way is dropped, and does not count",
       std::vector<Step>{{"first", std::string("wait ") + service + " now"},
                         {"started " + p, ""},
                         {"failed network " + p, "drop"},
                         {"finished " + p, ""},
                         {"ended", ""}} +
           lost_once(p) + lost_once(p) + lost_once(p) +
           std::vector<Step>{{"failed network " + p, "error"}}},
      {"after the bound, a failed load that ends on the splash page starts no wait",
       std::vector<Step>{{"first", std::string("wait ") + service + " now"},
                         {std::string("finished ") + splash, ""},
                         {"ended", ""}} +
           lost_once(service) + lost_once(service) + lost_once(service) +
           std::vector<Step>{{std::string("started ") + service, ""},
                             {std::string("failed network ") + service, "error"},
                             {std::string("finished ") + splash, ""}}},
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
      {"reloads of a dead or hung page: three within a minute, then the error page",
       at_service() + std::vector<Step>{{"crashed 0", "reload"},
                                        {"crashed 5", "reload"},
                                        {"hung 10", "reload"},
                                        {"crashed 15", "stay"},
                                        {"hung 59", "stay"},
                                        // A minute after the first: one more.
                                        {"crashed 60", "reload"},
                                        {"crashed 61", "stay"},
                                        {"crashed 200", "reload"}}},
      {"pages that load do not reset the reloads' bound",
       at_service() + std::vector<Step>{{"crashed 0", "reload"},
                                        {"started " + p, ""},
                                        {"finished " + p, ""},
                                        {"crashed 2", "reload"},
                                        {"finished " + p, ""},
                                        {"crashed 4", "reload"},
                                        {"finished " + p, ""},
                                        {"crashed 6", "stay"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageLifecycle life(host, *shell::Url::parse(service), splash);
    for (std::size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(apply(life, c.steps[i].event), c.steps[i].want)
          << "step " << i << ": " << c.steps[i].event;
  }
}

}  // namespace
}  // namespace telva
