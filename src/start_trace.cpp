/*
 * Builds a timestamped line in memory and sends it to stderr when an environment variable is
 * present.
 */
#include "src/start_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace telva {

void trace_step(std::string_view step, std::string_view detail) {
  // Looked up once, at the first call, so later changes have no effect; an empty value still
  // counts as set.
  static const bool on = std::getenv("TELVA_TRACE_START") != nullptr;
  if (!on) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.6f ", seconds);
  std::string line = "telva-trace ";
  line.append(stamp).append(step);
  if (!detail.empty()) line.append(" ").append(detail);
  line.append("\n");
  // One write, so that lines from two threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace telva
