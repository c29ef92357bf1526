#pragma once
// Hands a URL to the program the desktop associates with its scheme.

#include <functional>
#include <string>
#include <vector>

namespace shell {

// Starts the handler without waiting for it and without a shell; the URL is
// passed as one argument, whatever it holds. Failures are dropped.
void open_with_system_handler(const std::string& url);

// Runs `fn` and gives the URLs it handed to open_with_system_handler on this
// thread, held back rather than started. For the navigation hook, which
// hands over by itself: an engine that learns only later whether the
// navigation was its main frame's starts them then, or never.
std::vector<std::string> hold_hand_overs(const std::function<void()>& fn);

// The backend's part: starts the handler now.
void launch_system_handler(const std::string& url);

}  // namespace shell
