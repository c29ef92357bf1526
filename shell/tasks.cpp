#include "shell/tasks.h"

#include <system_error>
#include <utility>

namespace shell {

bool TaskGroup::start(Task task) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  // Threads whose task has ended are joined here, at once, so that a long
  // run does not collect them.
  running_.remove_if([](const Running& r) { return r.done.load(); });
  Running& entry = running_.emplace_back();
  try {
    entry.thread = std::jthread([task = std::move(task), &done = entry.done](std::stop_token stop) {
      task(std::move(stop));
      done = true;
    });
  } catch (const std::system_error&) {
    running_.pop_back();
    return false;
  }
  return true;
}

void TaskGroup::stop_and_join() {
  std::list<Running> ending;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    ending.swap(running_);
  }
  for (Running& r : ending) r.thread.request_stop();
  // `ending` joins each thread as it goes, outside the lock: a task that
  // tries to start another meanwhile is refused, not blocked.
}

}  // namespace shell
