#pragma once
// Which DPI awareness the process asks Windows for, and in which order.
// Per-monitor v2 needs Windows 10 1703; earlier releases refuse it, and a
// process that then asks for nothing else runs unaware, stretched and
// blurred by the system on a high-DPI screen. Portable, so it is tested
// everywhere.

#include <functional>
#include <optional>

namespace shell {

enum class DpiAwareness { per_monitor_v2, per_monitor, system };

// Asks `grant` for each awareness in the order Microsoft documents, best
// first, until one is granted; that one, or none when all were refused (as
// when the awareness was set already, by a manifest or by the system).
std::optional<DpiAwareness> choose_dpi_awareness(const std::function<bool(DpiAwareness)>& grant);

}  // namespace shell
