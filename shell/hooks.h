#pragma once
// Where the shell calls the program's hooks, from the toolkit's, the
// engine's and the system's callbacks: an exception that left a hook through
// their frames would end the program without a word. It stops here instead, one line on stderr
// names the hook and the exception, and the callback gives the engine the answer that changes
// nothing (a navigation or a new window refused, a load failure or a process end left to the
// shell's error page; else nothing done).

#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>

namespace shell {

inline void report_hook_exception(std::string_view hook, const char* what) noexcept {
  std::fprintf(stderr, "the %.*s hook threw: %s\n", static_cast<int>(hook.size()), hook.data(),
               what);
  std::fflush(stderr);
}

// `fn()`'s answer, or `fallback` when it threw.
template <class R, class Fn>
R call_hook(std::string_view hook, R fallback, Fn&& fn) noexcept {
  try {
    return std::forward<Fn>(fn)();
  } catch (const std::exception& e) {
    report_hook_exception(hook, e.what());
  } catch (...) {
    report_hook_exception(hook, "unknown exception");
  }
  return fallback;
}

// For a hook with no answer.
template <class Fn>
void call_hook(std::string_view hook, Fn&& fn) noexcept {
  (void)call_hook(hook, false, [&] {
    std::forward<Fn>(fn)();
    return true;
  });
}

}  // namespace shell
