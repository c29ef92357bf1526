#include "shell/gtk/main_queue.h"

#include <algorithm>
#include <utility>

namespace shell {

struct MainQueue::Item {
  MainQueue* queue;
  GSource* source;
  std::function<void()> fn;
};

void MainQueue::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
}

bool MainQueue::post(std::function<void()> fn) {
  std::unique_lock lock(mutex_);
  if (!open_) {
    lock.unlock();
    return false;  // `fn` is destroyed here, on the caller's thread, unrun
  }
  // An idle source is always queued: unlike g_main_context_invoke, it never
  // runs the work at once on a thread that happens to own the context.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  auto* item = new Item{this, source, std::move(fn)};
  g_source_set_callback(source, dispatch, item, destroy);
  pending_.push_back(source);  // the creation reference
  g_source_attach(source, g_main_context_default());
  return true;
}

gboolean MainQueue::dispatch(gpointer data) {
  auto* item = static_cast<Item*>(data);
  MainQueue* queue = item->queue;
  {
    std::lock_guard lock(queue->mutex_);
    auto it = std::find(queue->pending_.begin(), queue->pending_.end(), item->source);
    if (it == queue->pending_.end()) return G_SOURCE_REMOVE;  // closed meanwhile
    queue->pending_.erase(it);
  }
  // The context holds its own reference while dispatching.
  g_source_unref(item->source);
  item->fn();
  return G_SOURCE_REMOVE;
}

void MainQueue::destroy(gpointer data) { delete static_cast<Item*>(data); }

void MainQueue::close() {
  std::vector<GSource*> dropped;
  {
    std::lock_guard lock(mutex_);
    open_ = false;
    dropped.swap(pending_);
  }
  for (GSource* source : dropped) {
    g_source_destroy(source);
    g_source_unref(source);
  }
}

}  // namespace shell
