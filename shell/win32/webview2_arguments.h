#pragma once
// The extra switches the Windows engine starts with. Portable, so it is
// tested everywhere.

#include <string>

#include "shell/app.h"

namespace shell {

// The web view's own additional_browser_args when it gives some, passed on
// unchanged; otherwise the shell's usual switches and those its settings
// ask for, separated by single spaces.
std::string webview2_browser_arguments(const WebViewDesc& desc);

}  // namespace shell
