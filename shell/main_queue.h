#pragma once
// Work handed to the main thread from any thread. Open only while the event
// loop runs: work posted before it opens or after it closes is dropped on
// the caller's thread, never run there; work still queued when the loop ends
// is dropped on the main thread. A backend supplies only the wake-up.

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace shell {

class MainQueue {
 public:
  // On the main thread: the thread that makes the queue is the one it serves.
  MainQueue() = default;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;
  virtual ~MainQueue() = default;

  // Main thread, when the loop starts.
  void open();
  // Any thread. False when the queue is closed and `fn` was dropped.
  bool post(std::function<void()> fn);
  // Main thread, after the loop: drops everything still queued.
  void close();
  // Main thread: runs the oldest queued work, if any, through the hook
  // guard. The backend calls it once for each wake-up.
  void run_one();
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

 protected:
  // Any thread, with the queue's lock held: have run_one() called once on
  // the main thread, soon and never at once. False when it cannot be.
  virtual bool wake() = 0;

 private:
  const std::thread::id main_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  bool open_ = false;
  std::deque<std::function<void()>> queued_;
};

}  // namespace shell
