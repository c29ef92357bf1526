// Parse times of the URLs the program meets on every navigation.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "url/url.h"

namespace {

// Times url::Url::parse on absolute, relative, base-less and non-ASCII input. Each benchmark hands
// its text to parse_or_fail(), which holds the timed loop. The base is parsed once, before the
// first loop that needs it, so its cost stays out of the figures.
const url::Url& page_base() {
  static const url::Url base = [] {
    auto r = url::Url::parse("https://music.example.com/library/");
    if (!r) std::abort();
    return *r;
  }();
  return base;
}

void parse_or_fail(benchmark::State& state, std::string_view input, const url::Url* base) {
  for (auto _ : state) {
    auto r = url::Url::parse(input, base);
    // A parse that fails early would be timed as a fast one.
    if (!r) {
      state.SkipWithError("parse failed");
      break;
    }
    // Keeps the optimiser from dropping a result nobody reads.
    benchmark::DoNotOptimize(r);
  }
}

void BM_navigation_absolute_with_base(benchmark::State& state) {
  parse_or_fail(state, "https://music.example.com/album/123?track=4#t=30", &page_base());
}
BENCHMARK(BM_navigation_absolute_with_base);

void BM_navigation_relative(benchmark::State& state) {
  // Resolves to the same URL as the absolute benchmark, so their times can be compared.
  parse_or_fail(state, "../album/123?track=4#t=30", &page_base());
}
BENCHMARK(BM_navigation_relative);

void BM_service_url(benchmark::State& state) {
  parse_or_fail(state, "https://service.telva.invalid/", nullptr);
}
BENCHMARK(BM_service_url);

// A non-ASCII host takes the UTS #46 path through ICU.
void BM_idn_host(benchmark::State& state) {
  parse_or_fail(state,
                "https://b\xC3\xBC"
                "cher.example/katalog?q=1",
                nullptr);
}
BENCHMARK(BM_idn_host);

}  // namespace
