#pragma once
// When the start's steps happen, for the benchmark that times the start
// against a slow network: with TELVA_TRACE_START set in the environment each
// step is one line on stderr, "telva-trace <seconds> <step>", the seconds
// read from the same monotonic clock as the benchmark's. Without it, nothing.

#include <string_view>

namespace telva {

// `detail`, when given, follows the step after a space.
void trace_step(std::string_view step, std::string_view detail = {});

}  // namespace telva
