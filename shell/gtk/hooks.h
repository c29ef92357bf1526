#pragma once
// Where the toolkit's and the engine's callbacks call the program's hooks.
// Those callbacks are C: an exception that left a hook through them would end
// the program without a word. It stops here instead, one line on stderr names
// the hook and the exception, and the callback gives the engine the answer
// that changes nothing (a navigation or a new window refused, a load failure
// or a process end left to the shell's error page; else nothing done).

#include <cstdio>
#include <exception>
#include <utility>

namespace shell {

// `fn()`'s answer, or `fallback` when it threw.
template <class R, class Fn>
R call_hook(const char* hook, R fallback, Fn&& fn) noexcept {
  try {
    return std::forward<Fn>(fn)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the %s hook threw: %s\n", hook, e.what());
  } catch (...) {
    std::fprintf(stderr, "the %s hook threw: unknown exception\n", hook);
  }
  return fallback;
}

// For a hook with no answer.
template <class Fn>
void call_hook(const char* hook, Fn&& fn) noexcept {
  (void)call_hook(hook, false, [&] {
    std::forward<Fn>(fn)();
    return true;
  });
}

}  // namespace shell
