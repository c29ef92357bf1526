#include "shell/win32/webview2_arguments.h"

namespace shell {

std::string webview2_browser_arguments(const WebViewDesc& desc) {
  if (!desc.additional_browser_args.empty()) return desc.additional_browser_args;
  // The engine's own pop-up UI, PDF viewer UI and download reputation check
  // have no place in a single-site window.
  std::string args = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  if (desc.hardware_media_keys) args += " --enable-features=HardwareMediaKeyHandling";
  if (desc.autoplay_without_gesture) args += " --autoplay-policy=no-user-gesture-required";
  return args;
}

}  // namespace shell
