#pragma once
// The one way the engine's callbacks, the window procedures and the
// backend's threads call the program's hooks: an exception from a hook
// must not unwind into the system's or the engine's frames, where it ends
// the program without a word. It is reported on stderr in one line, and
// the caller gives the answer that changes nothing.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "shell/app.h"

namespace shell {

inline void report_hook_exception(std::string_view hook, std::string_view what) noexcept {
  std::fprintf(stderr, "the %.*s hook threw: %.*s\n", static_cast<int>(hook.size()), hook.data(),
               static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
}

// `fn()`, or `refused` when it throws.
template <class R, class Fn>
R guarded(std::string_view hook, R refused, Fn&& fn) noexcept {
  try {
    return fn();
  } catch (const std::exception& e) {
    report_hook_exception(hook, e.what());
  } catch (...) {
    report_hook_exception(hook, "unknown exception");
  }
  return refused;
}

// A hook whose answer nobody reads: a throw leaves everything as it was.
template <class Fn>
void guarded(std::string_view hook, Fn&& fn) noexcept {
  (void)guarded(hook, true, [&] {
    fn();
    return true;
  });
}

struct WindowImpl;

// The web view's hooks as the engine's callbacks call them (webview.cpp),
// each with its answer when the hook throws: a navigation or a new window
// refused, a load failure left to the engine's error page, a process end
// not recovered.
bool navigation_allowed(WindowImpl& w, const Url& url);
bool new_window_allowed(WindowImpl& w, const Url& url);
void page_load(WindowImpl& w, PageLoadKind kind, std::string url);
bool load_failure_handled(WindowImpl& w, const LoadFailure& failure);
bool process_end_recovered(WindowImpl& w, const ProcessEnd& end);

}  // namespace shell
