#include "shell/open_uri.h"

#include "shell/gtk/open_uri_capture.h"

#include <gio/gio.h>

namespace shell {

namespace {
thread_local HandOverCapture* capturing = nullptr;
}

HandOverCapture::HandOverCapture() : outer_(capturing) { capturing = this; }
HandOverCapture::~HandOverCapture() { capturing = outer_; }

void open_with_system_handler(const std::string& url) {
  if (capturing) {
    capturing->urls.push_back(url);
    return;
  }
  launch_system_handler(url);
}

void launch_system_handler(const std::string& url) {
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
