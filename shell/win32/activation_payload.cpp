/*
 * Converts text between UTF-8 and UTF-16 and packs a working directory and arguments into one
 * "|"-separated UTF-8 string, then unpacks it. Both readers of UTF-8 input run through one decoder
 * that hands code points to a callback, so they agree on what counts as invalid. Decoding a
 * payload repairs the bytes first and splits afterwards, so every piece it returns is valid UTF-8.
 */
#include "shell/win32/activation_payload.h"

#include <algorithm>

namespace shell {

namespace {

constexpr char32_t replacement = 0xFFFD;

// Expects a code point up to U+10FFFF that is no surrogate; the callers here replace anything else
// beforehand. U+20AC, for example, takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // The subtraction leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, which gives D83D
    // and DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
  }
}

// Calls `emit` with each code point of `bytes`, U+FFFD for each maximal
// invalid part (the WHATWG UTF-8 decoder's boundaries).
template <class Emit>
void decode_utf8(std::string_view bytes, Emit emit) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      emit(b);
      ++i;
      continue;
    }
    int need;
    char32_t c;
    // The range allowed for the next continuation byte. Some lead bytes narrow it for the first
    // one only, to shut out overlong forms, surrogates and values past the Unicode limit.
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      c = b & 0x0F;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      c = b & 0x07;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    } else {
      // Stray continuation bytes land here, as do C0 and C1, which could only start overlong
      // forms, and F5 upwards.
      emit(replacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= bytes.size()) {
        complete = false;
        break;
      }
      const auto cont = static_cast<unsigned char>(bytes[j]);
      if (cont < lower || cont > upper) {
        complete = false;
        break;
      }
      lower = 0x80;
      upper = 0xBF;
      c = (c << 6) | (cont & 0x3F);
    }
    // An invalid part ends before the byte that broke it, which is read anew.
    emit(complete ? c : replacement);
    // Always at least one past the lead byte, so the loop advances. E2 82 41 gives one U+FFFD,
    // then "A".
    i = j;
  }
}

std::string_view to_view(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

SingleInstanceNames single_instance_names(std::string_view identifier) {
  const std::u16string id = utf8_to_utf16(identifier);
  return {id + u"-sim", id + u"-sic", id + u"-siw"};
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, replacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  decode_utf8(text, [&](char32_t c) { append_utf16(out, c); });
  return out;
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  decode_utf8(bytes, [&](char32_t c) { append_utf8(out, c); });
  return out;
}

std::string encode_activation_payload(std::u16string_view cwd,
                                      std::span<const std::u16string> args) {
  std::string payload = utf16_to_utf8(cwd);
  payload.push_back('|');
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) payload.push_back('|');
    payload += utf16_to_utf8(args[i]);
  }
  return payload;
}

ActivationPayload decode_activation_payload(std::span<const uint8_t> bytes) {
  const auto nul = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  // Without a NUL the whole span is used. Repair cannot swallow a "|" after a truncated sequence,
  // because the breaking byte is read anew.
  const std::string text = repair_utf8(to_view(bytes.first(nul - bytes.begin())));
  ActivationPayload payload;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::size_t bar = text.find('|', start);
    // "a|x||" gives the directory "a" and the arguments "x", "" and "". Empty input gives an empty
    // directory and no arguments.
    std::string piece = text.substr(start, bar == std::string::npos ? bar : bar - start);
    if (first)
      payload.cwd = std::move(piece);
    else
      payload.args.push_back(std::move(piece));
    first = false;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return payload;
}

}  // namespace shell
