#pragma once
// The one way the engine's callbacks, the window procedures and the
// backend's threads call the program's hooks: an exception from a hook
// must not unwind into the system's or the engine's frames, where it ends
// the program without a word. It is reported on stderr in one line, and
// the caller gives the answer that changes nothing.

#include <string>

#include "shell/app.h"
#include "shell/hooks.h"

namespace shell {

struct WindowImpl;

// The web view's hooks as the engine's callbacks call them (webview.cpp),
// each with its answer when the hook throws: a navigation or a new window
// refused, a load failure left to the engine's error page, a process end
// not recovered.
bool new_window_allowed(WindowImpl& w, const Url& url);
void page_load(WindowImpl& w, PageLoadKind kind, std::string url);
LoadFailureResponse load_failure_handled(WindowImpl& w, const LoadFailure& failure);
ProcessEndResponse process_end_response(WindowImpl& w, const ProcessEnd& end);

}  // namespace shell
