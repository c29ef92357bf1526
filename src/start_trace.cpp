#include "src/start_trace.h"

#include <cstdlib>

namespace telva {

std::string trace_line(std::chrono::steady_clock::duration at, std::string_view step,
                       std::string_view detail) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.6f ", std::chrono::duration<double>(at).count());
  std::string line = "telva-trace ";
  line.append(stamp).append(step);
  if (!detail.empty()) line.append(" ").append(detail);
  line.append("\n");
  return line;
}

void TraceWriter::step(std::string_view step, std::string_view detail) {
  const std::string line =
      trace_line(std::chrono::steady_clock::now().time_since_epoch(), step, detail);
  // One write, so that lines from two threads never interleave.
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void trace_start_if_asked() {
  if (std::getenv("TELVA_TRACE_START") == nullptr) return;
  static TraceWriter writer(stderr);
  set_start_observer(&writer);
}

}  // namespace telva
