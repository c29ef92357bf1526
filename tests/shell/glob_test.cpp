// The one wildcard matcher: the permission table's patterns (case kept) and
// Windows' proxy bypass rules (case ignored).
#include <gtest/gtest.h>

#include "shell/glob.h"

namespace {

using shell::GlobCase;

TEST(GlobMatch, MatchesStarsAndLiteralsInEitherCaseMode) {
  struct Case {
    const char* pattern;
    const char* text;
    bool sensitive;  // the answer with case kept
    bool ignored;    // the answer with case ignored
  };
  const Case cases[] = {
      {"", "", true, true},
      {"", "a", false, false},
      {"*", "", true, true},
      {"*", "anything at all", true, true},
      {"**", "x", true, true},
      {"abc", "abc", true, true},
      {"abc", "abcd", false, false},
      {"abcd", "abc", false, false},
      {"https://*.telva.invalid", "https://music.telva.invalid", true, true},
      {"https://*.telva.invalid", "https://telva.invalid", false, false},
      {"https://*.telva.invalid", "https://a.b.telva.invalid", true, true},
      {"*.example", "evil.example.test", false, false},
      // The last star backtracks: the first "ab" is not the end.
      {"*ab", "abxab", true, true},
      {"a*b*c", "aXbYbZc", true, true},
      {"a*b*c", "aXcYb", false, false},
      {"*.corp.example", "HOST.CORP.example", false, true},
      {"Service.Telva.Invalid", "service.telva.invalid", false, true},
      // Only ASCII letters fold: other bytes compare as they are.
      {"\xc3\x89", "\xc3\xa9", false, false},
      {"a?c", "abc", false, false},  // '?' is no wildcard
      {"[a]", "a", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::glob_match(c.pattern, c.text), c.sensitive) << c.pattern << " / " << c.text;
    EXPECT_EQ(shell::glob_match(c.pattern, c.text, GlobCase::ignored), c.ignored)
        << c.pattern << " / " << c.text;
  }
}

}  // namespace
