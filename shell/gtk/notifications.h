#pragma once
// The page's notifications are the engine's: it sends them to the desktop's
// notification service under the application's name, desktop entry and icon
// (WebKit's NotificationService: app name g_get_application_name(), hint
// "desktop-entry" the GApplication's id, icon the theme's icon of that id),
// and reports a click to the page's onclick and a close to its onclose. What
// a browser adds, this adds: a click brings the window to the front.

#include <webkit2/webkit2.h>

namespace shell {

void attach_notifications(WebKitWebView* view);

}  // namespace shell
