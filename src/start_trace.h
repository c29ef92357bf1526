#pragma once
// When the start's steps happen, for the benchmark that times the start
// against a slow network: with TELVA_TRACE_START set in the environment the
// program installs a writer, and each step is one line on stderr,
// "telva-trace <seconds> <step>[ <detail>]", the seconds read from the same
// monotonic clock as the benchmark's. Without it nothing is installed, and a
// step costs the test of one pointer: nothing is built, read or written.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace telva {

// Told every step of the start, on the thread where it happens.
class StartObserver {
 public:
  virtual ~StartObserver() = default;
  virtual void step(std::string_view step, std::string_view detail) = 0;
};

namespace start_trace_internal {
inline std::atomic<StartObserver*> observer{nullptr};
}

// Before any thread that traces starts; the observer outlives them. Null
// removes it.
inline void set_start_observer(StartObserver* observer) {
  start_trace_internal::observer.store(observer, std::memory_order_release);
}

// `detail`, when given, follows the step after a space.
inline void trace_step(std::string_view step, std::string_view detail = {}) {
  if (StartObserver* o = start_trace_internal::observer.load(std::memory_order_acquire))
      [[unlikely]]
    o->step(step, detail);
}

// The line of a step taken `at` (the steady clock's time since its epoch):
// "telva-trace <seconds> <step>[ <detail>]\n", the seconds with six decimals.
std::string trace_line(std::chrono::steady_clock::duration at, std::string_view step,
                       std::string_view detail);

// Writes each step's line to `out` as it happens.
class TraceWriter final : public StartObserver {
 public:
  explicit TraceWriter(std::FILE* out) : out_(out) {}
  void step(std::string_view step, std::string_view detail) override;

 private:
  std::FILE* out_;
};

// The benchmark's switch: with TELVA_TRACE_START set, installs a writer to
// stderr for the rest of the process. First thing in main.
void trace_start_if_asked();

}  // namespace telva
