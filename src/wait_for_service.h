#pragma once
// The main window's wait for the service (src/reachability.h) with its fixed
// settings and the system's proxies.

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

#include "shell/tasks.h"
#include "shell/url.h"

namespace telva {

// The body of a thread of the main window's: waits with the fixed settings,
// the system's proxies for `target` asked for at most 4 s each cycle. True
// once the service accepts a connection; false, when `stop` ended it. The
// caller then sends the window to `target`: a wait that is no longer wanted
// by then (the page loaded meanwhile) sends it nowhere.
bool wait_for_service(const std::string& host, const shell::Url& target,
                      std::chrono::milliseconds first_pause, std::shared_ptr<shell::Wakeup> wakeup,
                      std::stop_token stop);

}  // namespace telva
