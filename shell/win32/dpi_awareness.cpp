#include "shell/win32/dpi_awareness.h"

namespace shell {

std::optional<DpiAwareness> choose_dpi_awareness(const std::function<bool(DpiAwareness)>& grant) {
  // "Setting the default DPI awareness for a process" (Microsoft Learn):
  // per-monitor v2 from 1703, per-monitor from 8.1, system from Vista.
  for (DpiAwareness awareness :
       {DpiAwareness::per_monitor_v2, DpiAwareness::per_monitor, DpiAwareness::system})
    if (grant(awareness)) return awareness;
  return std::nullopt;
}

}  // namespace shell
