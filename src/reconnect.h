#pragma once
// A lost connection to the service: back to the splash page, wait for the
// service again, then load the address that failed.

#include <atomic>
#include <memory>
#include <string>

#include "shell/app.h"

namespace telva {

// Load-failure hook of the main window. Handles network failures of pages on
// the service host (true); anything else is left to the engine (false).
// `waiting` is shared by the hook and the wait it starts, so that one wait
// runs at a time.
bool reconnect_on_failure(shell::WebView& view, const shell::LoadFailure& failure,
                          const std::string& service_host,
                          const std::shared_ptr<std::atomic<bool>>& waiting);

}  // namespace telva
