// The hand-overs' one way out, where the navigation hook's are held back.

#include "shell/open_uri.h"

#include <utility>

namespace shell {

namespace {

// Only the calls made inside hold_hand_overs, on its own thread.
thread_local std::vector<std::string>* holding = nullptr;

}  // namespace

void open_with_system_handler(const std::string& url) {
  if (holding) {
    holding->push_back(url);
    return;
  }
  launch_system_handler(url);
}

std::vector<std::string> hold_hand_overs(const std::function<void()>& fn) {
  std::vector<std::string> held;
  struct Restore {
    std::vector<std::string>* outer;
    ~Restore() { holding = outer; }
  } restore{std::exchange(holding, &held)};
  fn();
  return held;
}

}  // namespace shell
