#pragma once
// Files the pages offer for download: saved in the user's download folder,
// under a name that says they are incomplete until they are, never over an
// existing file, never kept when they did not arrive whole; a desktop
// notification tells when one is done and opens the folder.

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "shell/texts.h"

namespace shell {

// A finished download's notification is titled `texts.finished`.
void attach_downloads(WebKitWebContext* context, GApplication* app, DownloadTexts texts);

}  // namespace shell
