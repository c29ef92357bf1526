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

// Conversions that never fail: an unpaired surrogate, or a byte sequence
// that is not UTF-8, becomes U+FFFD (one for each maximal invalid part, as
// the WHATWG Encoding Standard decodes).
std::string utf16_to_utf8(std::u16string_view text);
std::u16string utf8_to_utf16(std::string_view text);
std::string repair_utf8(std::string_view bytes);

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
