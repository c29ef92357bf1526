/*
 * Decides which bytes of a URL component are escaped, and converts between raw bytes and "%XX".
 * The sets are built at compile time, most of them by adding characters to a smaller one, and
 * append_encoded looks up each byte in the set it is given. Decoding uses no set.
 */
#pragma once
// Percent-encode sets of the URL Standard as 256-bit tables, and the byte-wise
// encoder the parser uses. Bytes >= 0x80 are in every set, so encoding a
// UTF-8 string byte by byte equals encoding it code point by code point.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace url::detail {

class EncodeSet {
 public:
  // The top two bits choose one of four words and the low six the bit in it: '%' (0x25) is bit 37
  // of word 0.
  constexpr bool contains(unsigned char c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }
  constexpr EncodeSet with(std::string_view chars) const {
    EncodeSet s = *this;
    for (char ch : chars) s.add(static_cast<unsigned char>(ch));
    return s;
  }
  constexpr EncodeSet with_range(unsigned char lo, unsigned char hi) const {
    EncodeSet s = *this;
    // The counter is wider than a byte, so the loop also ends when `hi` is 0xff.
    for (unsigned c = lo; c <= hi; ++c) s.add(static_cast<unsigned char>(c));
    return s;
  }
  static constexpr EncodeSet c0_control() {
    EncodeSet s;
    for (unsigned c = 0; c < 0x20; ++c) s.add(static_cast<unsigned char>(c));
    for (unsigned c = 0x7f; c < 0x100; ++c) s.add(static_cast<unsigned char>(c));
    return s;
  }

 private:
  constexpr void add(unsigned char c) { bits_[c >> 6] |= uint64_t{1} << (c & 63); }
  std::array<uint64_t, 4> bits_{};
};

// None of these sets contains '%', so escapes already in the input are not encoded twice.
inline constexpr EncodeSet kC0Control = EncodeSet::c0_control();
inline constexpr EncodeSet kFragment = kC0Control.with(" \"<>`");
inline constexpr EncodeSet kQuery = kC0Control.with(" \"#<>");
inline constexpr EncodeSet kSpecialQuery = kQuery.with("'");
inline constexpr EncodeSet kPath = kQuery.with("?^`{}");
inline constexpr EncodeSet kUserinfo = kPath.with("/:;=@|").with_range('[', '^');

inline void append_encoded(std::string& out, unsigned char c, const EncodeSet& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (set.contains(c)) {
    // A space in a path becomes "%20".
    const char esc[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(esc, 3);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

inline void append_encoded(std::string& out, std::string_view in, const EncodeSet& set) {
  for (char c : in) append_encoded(out, static_cast<unsigned char>(c), set);
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes bytes; a '%' not followed by two hex digits stays as is.
inline std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Both digits must lie inside the input, so a trailing "%4" is copied unchanged.
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

constexpr bool is_ascii_alpha(char c) {
  // Setting bit 0x20 folds upper case onto lower. '@' and '[' become '`' and '{', just outside the
  // range.
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}

}  // namespace url::detail
