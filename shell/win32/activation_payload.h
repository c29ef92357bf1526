#pragma once
// What a later copy of a single-instance program hands the running copy on
// Windows: the names both copies meet by, and the payload of the activation
// message. Portable, so it is tested everywhere; the Windows backend does the
// system calls.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// dwData of the WM_COPYDATA message that carries a payload.
inline constexpr uintptr_t activation_message_tag = 1542;

struct SingleInstanceNames {
  std::u16string mutex;         // identifier + "-sim"
  std::u16string window_class;  // identifier + "-sic"
  std::u16string window_name;   // identifier + "-siw"
};
SingleInstanceNames single_instance_names(std::string_view identifier);

// The working directory, "|", then the arguments joined by "|", as UTF-8.
// Nothing is escaped: an argument holding "|" arrives as two.
std::string encode_activation_payload(std::u16string_view cwd,
                                      std::span<const std::u16string> args);

struct ActivationPayload {
  std::string cwd;
  std::vector<std::string> args;
  friend bool operator==(const ActivationPayload&, const ActivationPayload&) = default;
};

// Cut at the first NUL, repaired as UTF-8, split at every "|" keeping empty
// pieces: the first piece is the working directory, the rest the arguments.
ActivationPayload decode_activation_payload(std::span<const uint8_t> bytes);

}  // namespace shell
