#pragma once
// Files the pages offer for download: saved in the user's download folder,
// never over an existing file, never left half written; a desktop
// notification tells when one is done and opens the folder.

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace shell {

void attach_downloads(WebKitWebContext* context, GApplication* app);

}  // namespace shell
