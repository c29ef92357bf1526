#pragma once
// Text between the program's UTF-8 and the system's UTF-16. The codec is
// portable, so it is tested everywhere; widen() and narrow() are for
// Windows' wchar_t, which holds UTF-16 there.

#include <string>
#include <string_view>

namespace shell {

// Conversions that never fail: an unpaired surrogate, or a byte sequence
// that is not UTF-8, becomes U+FFFD (one for each maximal invalid part, as
// the WHATWG Encoding Standard decodes).
std::string utf16_to_utf8(std::u16string_view text);
std::u16string utf8_to_utf16(std::string_view text);
std::string repair_utf8(std::string_view bytes);

// The same for the system's calls.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// A string the system gave, where null means none.
inline std::string narrow(const wchar_t* utf16) {
  return utf16 ? narrow(std::wstring_view(utf16)) : std::string();
}
// A UTF-16 string as the system's calls take it.
inline const wchar_t* wide(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}

}  // namespace shell
