#include "shell/open_uri.h"

#include <gio/gio.h>

namespace shell {

void open_with_system_handler(const std::string& url) {
  // GIO starts the handler from its desktop entry with the URL as one argv
  // element; no shell sees it. Errors are the system's business.
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        g_autoptr(GError) error = nullptr;
        (void)g_app_info_launch_default_for_uri_finish(result, &error);
      },
      nullptr);
}

}  // namespace shell
