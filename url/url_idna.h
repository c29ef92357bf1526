#pragma once
// The few ICU calls the host parser makes (UTS #46 ToASCII), as a table of
// functions with ICU's C calling convention and layouts. The Linux build
// links ICU; the Windows build finds the system's ICU at run time, so a
// machine without one still parses every ASCII host.

#include <cstdint>

namespace url::detail::icu {

struct Uidna;  // ICU's UIDNA, opaque

// ICU's UIDNAInfo.
struct IdnaInfo {
  int16_t size = sizeof(IdnaInfo);
  int8_t is_transitional_different = 0;
  int8_t reserved_b3 = 0;
  uint32_t errors = 0;
  int32_t reserved_i2 = 0;
  int32_t reserved_i3 = 0;
};

using ErrorCode = int;  // ICU's UErrorCode, an int-sized enum
inline constexpr ErrorCode zero_error = 0;
inline constexpr ErrorCode buffer_overflow_error = 15;
inline constexpr bool failed(ErrorCode e) {
  return e > zero_error;
}

// Options of uidna_openUTS46.
inline constexpr uint32_t use_std3_rules = 0x2;
inline constexpr uint32_t check_bidi = 0x4;
inline constexpr uint32_t check_contextj = 0x8;
inline constexpr uint32_t nontransitional_to_ascii = 0x10;
inline constexpr uint32_t nontransitional_to_unicode = 0x20;

// Bits of IdnaInfo::errors.
inline constexpr uint32_t error_empty_label = 0x1;
inline constexpr uint32_t error_label_too_long = 0x2;
inline constexpr uint32_t error_domain_name_too_long = 0x4;
inline constexpr uint32_t error_leading_hyphen = 0x8;
inline constexpr uint32_t error_trailing_hyphen = 0x10;
inline constexpr uint32_t error_hyphen_3_4 = 0x20;

struct Api {
  Uidna* (*open_uts46)(uint32_t options, ErrorCode* error);
  int32_t (*name_to_ascii_utf8)(const Uidna* idna, const char* name, int32_t length, char* dest,
                                int32_t capacity, IdnaInfo* info, ErrorCode* error);
  void (*close)(Uidna* idna);
};

// The functions, or null when this machine has no ICU.
const Api* api();

}  // namespace url::detail::icu
