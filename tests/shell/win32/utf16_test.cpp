#include "shell/win32/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(Utf16ToUtf8, ReplacesUnpairedSurrogatesOnly) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  const Case cases[] = {
      {u"", ""},
      {u"C:\\Users\\Пётр", "C:\\Users\\Пётр"},
      {u"a\U0001F642b",
       "a\xF0\x9F\x99\x82"
       "b"},  // a pair
      {std::u16string{u'a', char16_t(0xD83D), u'b'},
       "a\xEF\xBF\xBD"
       "b"},  // lone high
      {std::u16string{char16_t(0xDE42), u'x'},
       "\xEF\xBF\xBD"
       "x"},                                                                             // lone low
      {std::u16string{char16_t(0xDE42), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed
      {std::u16string{u'x', char16_t(0xD83D)}, "x\xEF\xBF\xBD"},  // high at the end
      {std::u16string{u'\0', u'a'}, std::string("\0a", 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::utf16_to_utf8(c.in), c.out);
}

// Each maximal invalid part becomes one U+FFFD, as browsers decode.
TEST(RepairUtf8, OneReplacementForEachMaximalInvalidPart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string_view in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xD0\x9F", "\xD0\x9F"},
      {"\x80", r},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC0\x80", r + r},                  // overlong lead is invalid alone
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xE2\x82", r},                      // truncated at the end
      {"\xE2\x82x", r + "x"},               // truncated, next byte kept
      {"\xF0\x9F\x99", r},
      {"\xF0\x9F\x99\x82", "\xF0\x9F\x99\x82"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::repair_utf8(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Utf8ToUtf16, InvertsUtf16ToUtf8ForValidText) {
  const std::u16string texts[] = {u"", u"ascii", u"Пётр", u"a\U0001F642b",
                                  u"com.telva.desktop-sim"};
  for (const auto& t : texts) EXPECT_EQ(shell::utf8_to_utf16(shell::utf16_to_utf8(t)), t);
  EXPECT_EQ(shell::utf8_to_utf16("a\xFF"), std::u16string(u"a\uFFFD"));
}

}  // namespace
