#pragma once
// Wildcard patterns, where '*' stands for any run of characters (none
// included) and every other character for itself: the page-permission
// table's origin patterns, and Windows' proxy bypass rules.

#include <cstddef>
#include <string_view>

namespace shell {

enum class GlobCase {
  sensitive,  // byte for byte
  ignored,    // ASCII letters in either case, as host names compare
};

inline bool glob_match(std::string_view pattern, std::string_view text,
                       GlobCase letter_case = GlobCase::sensitive) {
  auto fold = [letter_case](char c) {
    return letter_case == GlobCase::ignored && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  };
  // After a mismatch, the last '*' takes one more character and the rest of
  // the pattern is tried again from there: linear in the text per star.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && fold(pattern[p]) == fold(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace shell
