#pragma once
// Hand-overs held back while the backend decides whether they are due.

#include <string>
#include <vector>

namespace shell {

// While one lives on a thread, open_with_system_handler on that thread
// records the URL here instead of starting the handler.
class HandOverCapture {
 public:
  HandOverCapture();
  ~HandOverCapture();
  HandOverCapture(const HandOverCapture&) = delete;
  HandOverCapture& operator=(const HandOverCapture&) = delete;
  std::vector<std::string> urls;

 private:
  HandOverCapture* outer_;
};

// Starts the handler now, as open_with_system_handler does uncaptured.
void launch_system_handler(const std::string& url);

}  // namespace shell
