#include "shell/main_queue.h"

#include <utility>

#include "shell/hooks.h"

namespace shell {

void MainQueue::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
}

bool MainQueue::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (open_ && wake()) {
      queued_.push_back(std::move(fn));
      return true;
    }
  }
  return false;  // `fn` is destroyed on return, on the caller's thread, unrun
}

void MainQueue::run_one() {
  std::function<void()> fn;
  {
    std::lock_guard lock(mutex_);
    if (queued_.empty()) return;  // closed meanwhile
    fn = std::move(queued_.front());
    queued_.pop_front();
  }
  // The program's work, called from the toolkit's or the system's frames.
  call_hook("main-thread work", fn);
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    open_ = false;
    dropped.swap(queued_);
  }
  // `dropped` goes here, on the main thread.
}

}  // namespace shell
