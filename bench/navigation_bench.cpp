// The cost of one navigation decision of the main window, on the URLs the
// window meets: with the URL already parsed, and with the parse the shell
// does before it asks.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "shell/local_content.h"
#include "shell/url.h"
#include "src/navigation_policy.h"

namespace {

constexpr std::string_view service_host = "music.telva.test";

struct Target {
  const char* name;
  std::string url;
};

const Target targets[] = {
    {"service_root", "https://music.telva.test/"},
    {"service_track", "https://music.telva.test/album/8812/track/3?from=search&pos=17#t=42"},
    {"local_content", shell::local_content_url("index.html")},
    {"external_link", "https://news.example.org/2026/12/15/story.html?utm_source=telva"},
    {"mail", "mailto:support@telva.example?subject=Hello"},
    {"telegram", "tg://resolve?domain=telva"},
    {"refused", "ftp://files.example.org/pub/"},
};

// Hand-overs are counted, not carried out: the decision is what is timed,
// not the desktop's handler starting.
void decide(benchmark::State& state, const std::string& input, bool parse_each_time) {
  auto parsed = shell::Url::parse(input);
  if (!parsed) {
    state.SkipWithError("URL does not parse");
    return;
  }
  std::size_t handed_over = 0;
  const telva::Opener open = [&](const std::string&) { ++handed_over; };
  for (auto _ : state) {
    if (parse_each_time) {
      auto url = shell::Url::parse(input);
      benchmark::DoNotOptimize(telva::allow_navigation(*url, service_host, open));
    } else {
      benchmark::DoNotOptimize(telva::allow_navigation(*parsed, service_host, open));
    }
  }
  state.counters["handed_over"] =
      benchmark::Counter(static_cast<double>(handed_over), benchmark::Counter::kAvgIterations);
}

const bool registered = [] {
  for (const Target& t : targets) {
    benchmark::RegisterBenchmark((std::string("allow_navigation/") + t.name).c_str(),
                                 [&t](benchmark::State& s) { decide(s, t.url, false); });
    benchmark::RegisterBenchmark((std::string("parse_and_allow_navigation/") + t.name).c_str(),
                                 [&t](benchmark::State& s) { decide(s, t.url, true); });
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
