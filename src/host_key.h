#pragma once
// The key that scrambles the service host in the program's constant data.
// Shared by the build-time generator and the decoder: both must use the
// same pair.

#include <cstddef>
#include <cstdint>

namespace telva {

inline constexpr uint64_t host_key_step = 0x9D;
inline constexpr uint8_t host_key_mask = 0x5A;

constexpr uint8_t host_key(std::size_t i) {
  return static_cast<uint8_t>((static_cast<uint64_t>(i) * host_key_step) & 0xFF) ^ host_key_mask;
}

}  // namespace telva
