#pragma once
// Hands a URL to the program the desktop associates with its scheme. The
// backend's part.

#include <string>

namespace shell {

// Starts the handler without waiting for it and without a shell; the URL is
// passed as one argument, whatever it holds. Failures are dropped.
void open_with_system_handler(const std::string& url);

}  // namespace shell
