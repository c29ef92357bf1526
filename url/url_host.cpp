/*
 * Turns the host part of a URL into its serialised form, appended to the caller's string.
 * parse_host picks the route: bracketed input goes to the IPv6 parser, an opaque host is only
 * checked and encoded, and anything else is treated as a domain. A domain is first brought to
 * lower-case ASCII, in place or through domain_to_ascii, and only then tested for a numeric last
 * label, which hands it to the IPv4 parser. Non-ASCII and strict domains need ICU, whose two
 * processors are shared by all calls.
 */
#include "url/url_host.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "url/url.h"
#include "url/url_idna.h"
#include "url/url_percent.h"

namespace url {
namespace detail {
namespace {

constexpr bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0a:
    case 0x0d:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// '%' is refused here because domains are checked once percent-decoding is done, so one that
// remains is literal. Opaque hosts are not decoded and use the narrower set.
constexpr bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7f;
}

// ---- IPv6 ----

Result<> parse_ipv6(std::string_view in, std::string& out) {
  // Pieces start at zero, so the gap of a "::" is simply what stays unwritten. `compress` is the
  // index of the first piece after the gap, or -1 while no "::" has been seen.
  std::array<uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  const size_t n = in.size();
  auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };
  const Error bad{"invalid IPv6 address"};

  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return bad;
    if (at(p) == ':') {
      if (compress != -1) return bad;
      ++p;
      // "::" stands for at least one zero piece, so `piece` steps over one. In "1::2" it goes from
      // 1 to 2, and the 2 is stored in address[2] for now.
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return bad;
      // The digits were read as hex but dotted parts are decimal, so step back and read them
      // again: "12" had given 18.
      p -= static_cast<size_t>(length);
      if (piece > 6) return bad;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return bad;
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return bad;
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          const int number = at(p) - '0';
          // A digit after a leading zero is refused: "0" passes, "01" does not.
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return bad;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          // Testing after every digit also keeps a long run of digits from overflowing the int.
          if (ipv4_piece > 255) return bad;
          ++p;
        }
        // Two numbers share one piece, high byte first: "1.2" becomes 0x0102.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return bad;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single ':' must be followed by another piece or by the second ':' of a "::".
      if (at(p) == -1) return bad;
    } else if (at(p) != -1) {
      return bad;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces after the gap to the end, last one first, and zeros take their place. For
    // "1::2", piece is 3 and compress is 2, so one swap carries address[2] to address[7].
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad;
  }

  // Serialise, compressing the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the first of equally long runs, and starting from 1 leaves a
    // lone zero piece written as "0".
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  out.push_back('[');
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // Past the first piece, the piece before has already written one of the two colons.
      out.append(i == 0 ? "::" : ":");
      i += best_len - 1;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 15;
      // Leading zeros are dropped, but the last digit is written even when it is 0.
      if (d != 0 || started || shift == 0) {
        out.push_back(kHex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return ok();
}

// ---- IPv4 ----

// Parses one dotted part: decimal, octal ("0" prefix) or hex ("0x" prefix).
// Values are saturated just above 2^32, which is enough to reject them.
std::optional<uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  unsigned radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    // A bare "0x" leaves no digits and so counts as 0.
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  constexpr uint64_t kCap = uint64_t{1} << 40;
  for (char c : in) {
    int d = hex_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(d);
    // Capping on each step keeps the product within 64 bits however long the part is. The cap
    // exceeds every limit parse_ipv4 tests against.
    if (value > kCap) value = kCap;
  }
  return value;
}

// Whether a domain's last label makes it an IPv4 address (or an invalid one).
bool ends_in_a_number(std::string_view in) {
  if (!in.empty() && in.back() == '.') {
    in.remove_suffix(1);
    if (in.empty()) return false;  // "." alone: one empty part
  }
  const size_t dot = in.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? in : in.substr(dot + 1);
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// Expects input for which ends_in_a_number holds. An empty part, as in "1..2", fails because
// parse_ipv4_number gives no value for it.
Result<> parse_ipv4(std::string_view in, std::string& out) {
  const Error bad{"invalid IPv4 address"};
  if (!in.empty() && in.back() == '.') in.remove_suffix(1);
  std::array<uint64_t, 4> numbers{};
  size_t count = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = in.find('.', start);
    const std::string_view part =
        in.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return bad;
    const auto number = parse_ipv4_number(part);
    if (!number) return bad;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return bad;
  }
  // The last number fills all the bytes the others leave: below 2^32 when alone, below 256 as the
  // fourth.
  if (numbers[count - 1] >= (uint64_t{1} << (8 * (5 - count)))) return bad;
  uint64_t ipv4 = numbers[count - 1];
  // "1.256" gives 256 + (1 << 24), written as 1.0.1.0.
  for (size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.append(std::to_string((ipv4 >> shift) & 255));
    if (shift != 0) out.push_back('.');
  }
  return ok();
}

// ---- Domains ----

struct UidnaCloser {
  // Runs only for non-null pointers, which exist only if api() returned a table, so the result
  // needs no check here.
  void operator()(icu::Uidna* p) const { icu::api()->close(p); }
};
using UidnaPtr = std::unique_ptr<icu::Uidna, UidnaCloser>;

// ICU's UTS #46 processor, created once; it is immutable and thread-safe.
// Null where the machine has no ICU.
const icu::Uidna* uts46(bool strict) {
  static const auto make = [](uint32_t extra) {
    if (!icu::api()) return UidnaPtr();
    icu::ErrorCode err = icu::zero_error;
    UidnaPtr p(icu::api()->open_uts46(icu::check_bidi | icu::check_contextj |
                                          icu::nontransitional_to_ascii |
                                          icu::nontransitional_to_unicode | extra,
                                      &err));
    return icu::failed(err) ? UidnaPtr() : std::move(p);
  };
  // Both processors are made on the first call, whichever is asked for. A failed open is kept as
  // null and is not tried again.
  static const UidnaPtr lax = make(0);
  static const UidnaPtr strict_ = make(icu::use_std3_rules);
  return strict ? strict_.get() : lax.get();
}

// An ASCII domain is only lower-cased: Punycode labels in it are kept as
// written, even when they would not decode.
bool is_ascii(std::string_view domain) {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

Result<> parse_host(std::string_view input, bool opaque, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return Error{"invalid IPv6 address"};
    return parse_ipv6(input.substr(1, input.size() - 2), out);
  }
  if (opaque) {
    // An opaque host may be empty, and it keeps its case and its percent escapes.
    for (char c : input) {
      if (is_forbidden_host(static_cast<unsigned char>(c)))
        return Error{"forbidden character in host"};
    }
    append_encoded(out, input, kC0Control);
    return ok();
  }
  // Fast path for the common host: ASCII, nothing to decode, lower-cased in place.
  if (!input.empty() && input.find('%') == std::string_view::npos && is_ascii(input)) {
    for (char c : input) {
      if (is_forbidden_domain(static_cast<unsigned char>(c)))
        return Error{"forbidden character in host"};
    }
    const size_t start = out.size();
    out.append(input);
    for (size_t i = start; i < out.size(); ++i) out[i] = ascii_lower(out[i]);
    if (!ends_in_a_number(std::string_view(out).substr(start))) return ok();
    // A copy is needed, since `out` is cut back and then appended to while the IPv4 parser still
    // reads the domain.
    const std::string domain = out.substr(start);
    out.resize(start);
    return parse_ipv4(domain, out);
  }
  // Decoding comes first so that escapes cannot hide anything from the later checks: "%41.com"
  // becomes "a.com", and an escaped '/' is refused. Empty input also ends up here and fails as an
  // empty host.
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return ascii.error();
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii, out);
  out.append(*ascii);
  return ok();
}

}  // namespace detail

Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  using namespace detail;
  std::string result;
  if (!be_strict && is_ascii(domain)) {
    result.reserve(domain.size());
    for (char c : domain) result.push_back(ascii_lower(c));
  } else {
    const icu::Uidna* idna = uts46(be_strict);
    if (idna == nullptr) return Error{"IDNA processing unavailable"};
    // The bound keeps both the length and the enlarged buffer size within ICU's int32_t.
    if (domain.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4)) {
      return Error{"domain too long"};
    }
    // The 64 extra bytes are a first guess, as Punycode can be longer than the UTF-8 it replaces.
    result.resize(domain.size() + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
      icu::ErrorCode err = icu::zero_error;
      icu::IdnaInfo info;
      const int32_t len = icu::api()->name_to_ascii_utf8(
          idna, domain.data(), static_cast<int32_t>(domain.size()), result.data(),
          static_cast<int32_t>(result.size()), &info, &err);
      // On overflow ICU returns the length it needs, so one retry with that size is enough. A
      // second overflow is treated as a failure.
      if (err == icu::buffer_overflow_error && attempt == 0) {
        result.resize(static_cast<size_t>(len));
        continue;
      }
      if (icu::failed(err)) return Error{"invalid domain"};
      // Hyphen placement is not checked; lengths are checked only when strict.
      uint32_t ignored =
          icu::error_leading_hyphen | icu::error_trailing_hyphen | icu::error_hyphen_3_4;
      if (!be_strict) {
        ignored |=
            icu::error_empty_label | icu::error_label_too_long | icu::error_domain_name_too_long;
      }
      // ICU reports faults in the domain itself through info.errors, not through err, so both have
      // to be tested.
      if ((info.errors & ~ignored) != 0) return Error{"invalid domain"};
      result.resize(static_cast<size_t>(len));
      break;
    }
  }
  // Mapping can remove every character, for instance when the domain is just a soft hyphen.
  if (result.empty()) return Error{"empty host"};
  // This has to run on the output, because mapping can turn non-ASCII characters into forbidden
  // ASCII ones.
  for (char c : result) {
    if (is_forbidden_domain(static_cast<unsigned char>(c)))
      return Error{"forbidden character in host"};
  }
  return result;
}

}  // namespace url
