#pragma once
// Work handed to the main thread from any thread. Open only while the event
// loop runs: work posted before it opens or after it closes is dropped, never
// run on the caller's thread.

#include <glib.h>

#include <functional>
#include <mutex>
#include <vector>

namespace shell {

class MainQueue {
 public:
  MainQueue() = default;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;
  ~MainQueue() { close(); }

  void open();
  // Any thread. False when the queue is closed and `fn` was dropped.
  bool post(std::function<void()> fn);
  // Main thread, after the loop: drops everything still queued.
  void close();

 private:
  struct Item;
  static gboolean dispatch(gpointer data);
  static void destroy(gpointer data);

  std::mutex mutex_;
  bool open_ = false;
  std::vector<GSource*> pending_;  // one reference each
};

}  // namespace shell
