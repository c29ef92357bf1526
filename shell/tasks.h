#pragma once
// Threads the application owns. Each runs one task of the program's (a wait
// for the service) with a stop token; when the application ends, every task
// is asked to stop and is joined (Core::end), so that none still runs while
// the process exits.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace shell {

using Task = std::function<void(std::stop_token)>;

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { stop_and_join(); }

  // Any thread: runs `task` on a thread of its own. False once the group has
  // stopped, or when no thread could be started.
  bool start(Task task);
  // Asks every task to stop, refuses new ones and waits until all have
  // ended. Never from one of the group's own tasks.
  void stop_and_join();

 private:
  struct Running {
    std::jthread thread;
    std::atomic<bool> done{false};
  };

  std::mutex mutex_;
  bool stopped_ = false;
  std::list<Running> running_;
};

// Waits `duration`, or less when `stop` is asked for meanwhile; false then.
inline bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return !stop.stop_requested();
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

// Ends a pause early from another thread: the one under way, or else the
// next one. Shared between the thread that pauses and those that ring.
class Wakeup {
 public:
  void ring() {
    {
      std::lock_guard lock(mutex_);
      rung_ = true;
    }
    wake_.notify_all();
  }
  // As sleep_unless_stopped, and over at once when rung (which it uses up).
  bool sleep(std::stop_token stop, std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    if (duration.count() > 0) wake_.wait_for(lock, stop, duration, [this] { return rung_; });
    rung_ = false;
    return !stop.stop_requested();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool rung_ = false;
};

}  // namespace shell
