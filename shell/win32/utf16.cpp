/*
 * Converts between UTF-8 and UTF-16 one code point at a time, replacing whatever is malformed
 * instead of failing. Both conversions from UTF-8 go through decode_utf8, which passes each code
 * point to an appender for the output encoding, so they agree on what is invalid. The wchar_t
 * variants copy unit by unit around the same codec.
 */
#include "shell/win32/utf16.h"

namespace shell {

namespace {

constexpr char32_t replacement = 0xFFFD;

// Expects a code point that is no surrogate and at most 0x10FFFF; nothing is checked here, the
// callers see to it.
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
    // The remaining 20 bits split into two halves of ten: U+1F600 leaves 0xF600, which gives
    // 0xD83D and 0xDE00.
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
    // Bounds for the next continuation byte. Some lead bytes narrow them, which rejects overlong
    // forms: E0 80 would spell a value that fits in fewer bytes.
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
      // Only the first continuation byte has narrowed bounds; later ones take the full range.
      lower = 0x80;
      upper = 0xBF;
      c = (c << 6) | (cont & 0x3F);
    }
    // An invalid part ends before the byte that broke it, which is read anew.
    emit(complete ? c : replacement);
    // j is at least i + 1, so the loop always advances. E2 82 41 emits one U+FFFD, then 41 is read
    // as A.
    i = j;
  }
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A high surrogate counts only with a low one right after it; at the end of the text it falls
    // through to the replacement.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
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
  out.reserve(text.size());
  decode_utf8(text, [&](char32_t c) { append_utf16(out, c); });
  return out;
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  // Only a starting size: one invalid byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  decode_utf8(bytes, [&](char32_t c) { append_utf8(out, c); });
  return out;
}

std::wstring widen(std::string_view utf8) {
  std::u16string u = utf8_to_utf16(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string narrow(std::wstring_view utf16) {
  std::u16string u(utf16.begin(), utf16.end());
  return utf16_to_utf8(u);
}

}  // namespace shell
