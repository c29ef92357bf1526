#include "shell/gtk/main_queue.h"

#include <glib.h>

namespace shell {

bool GlibMainQueue::wake() {
  // An idle source is always queued: unlike g_main_context_invoke, it never
  // runs the work at once on a thread that happens to own the context. It
  // refers to the queue weakly: one that outlives its queue finds nothing.
  auto* queue = new std::weak_ptr<GlibMainQueue>(weak_from_this());
  g_autoptr(GSource) source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        if (auto q = static_cast<std::weak_ptr<GlibMainQueue>*>(data)->lock()) q->run_one();
        return G_SOURCE_REMOVE;
      },
      queue, [](gpointer data) { delete static_cast<std::weak_ptr<GlibMainQueue>*>(data); });
  g_source_attach(source, g_main_context_default());
  return true;
}

}  // namespace shell
