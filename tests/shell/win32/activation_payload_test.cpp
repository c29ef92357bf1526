/*
 * Checks how an activation message is written and read: a UTF-16 directory and arguments become
 * UTF-8 joined by "|", and the received bytes are decoded back into an ActivationPayload. The text
 * conversions have tables of their own, and their U+FFFD replacements show again in the payload
 * cases. Encoding does not escape a "|", so an argument that holds one comes back split and the
 * round trip is tested without bars.
 */
#include "shell/win32/activation_payload.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using shell::ActivationPayload;

// The length comes from the view, so NUL bytes inside are kept, and each char becomes its unsigned
// byte: "\xFF" gives 255 even where char is signed.
std::vector<uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

// The names are compared in full, so a change to any of the three suffixes fails here.
TEST(SingleInstanceNames, DerivedFromTheIdentifier) {
  const auto names = shell::single_instance_names("com.telva.desktop");
  EXPECT_EQ(names.mutex, u"com.telva.desktop-sim");
  EXPECT_EQ(names.window_class, u"com.telva.desktop-sic");
  EXPECT_EQ(names.window_name, u"com.telva.desktop-siw");
}

TEST(Utf16ToUtf8, ReplacesUnpairedSurrogatesOnly) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  // Lone surrogates are built from char16_t values because a \U escape cannot name one. The last
  // case uses a character list and an explicit length of 2, since a plain literal would end at its
  // leading NUL.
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
  // U+FFFD takes three bytes in UTF-8, so repaired text can grow: the two bytes C0 80 become six.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string_view in;
    std::string out;
  };
  // What counts as one part depends on how far a sequence could still be valid. E2 82 is a good
  // start cut short, so it gives one replacement. After E0 the next byte must be at least A0, so
  // E0 80 80 breaks at once and gives three.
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

TEST(ActivationPayload, EncodesDirectoryThenArguments) {
  struct Case {
    std::u16string cwd;
    std::vector<std::u16string> args;
    std::string payload;
  };
  // An empty argument still takes its place between bars: "t.exe", "" and "z" give "t.exe||z". An
  // empty directory leaves the payload starting with a bar, so the first field is the directory in
  // every case.
  const Case cases[] = {
      {u"C:\\work", {u"C:\\telva.exe", u"a b", u"x"}, "C:\\work|C:\\telva.exe|a b|x"},
      {u"", {u"telva.exe"}, "|telva.exe"},  // unreadable directory
      {u"D:\\", {u"t.exe", u"", u"z"}, "D:\\|t.exe||z"},
      {u"C:\\Пути", {u"t.exe", std::u16string{char16_t(0xD800)}}, "C:\\Пути|t.exe|\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::encode_activation_payload(c.cwd, c.args), c.payload);
}

TEST(ActivationPayload, DecodesCuttingAtNulAndSplittingEveryBar) {
  struct Case {
    std::string bytes;
    ActivationPayload expected;
  };
  // The text before the first bar is the directory, so "only" gives a directory and no arguments.
  // In the NUL case the length 20 spans the whole literal; decoding stops at the NUL after "x",
  // and "ignored" never becomes an argument. Bars at the end count too: "b||" gives "b" and two
  // empty arguments.
  const Case cases[] = {
      {"C:\\work|C:\\telva.exe|a b", {"C:\\work", {"C:\\telva.exe", "a b"}}},
      {"|t.exe", {"", {"t.exe"}}},
      {"C:\\|t.exe|a|b||", {"C:\\", {"t.exe", "a", "b", "", ""}}},  // "|" in an argument splits it
      {"", {"", {}}},
      {"only", {"only", {}}},
      {std::string("C:\\|t.exe|x\0|ignored", 20), {"C:\\", {"t.exe", "x"}}},
      {"C:\\\xFF|t.exe|\xE2\x82", {"C:\\\xEF\xBF\xBD", {"t.exe", "\xEF\xBF\xBD"}}},
  };
  for (const Case& c : cases) {
    const auto bytes = bytes_of(c.bytes);
    EXPECT_EQ(shell::decode_activation_payload(bytes), c.expected)
        << testing::PrintToString(c.bytes);
  }
}

TEST(ActivationPayload, RoundTripsArgumentsWithoutBars) {
  // The last argument is empty on purpose: the payload then ends with a bar, and decoding must
  // still give four arguments, not three.
  const std::vector<std::u16string> args = {u"C:\\Program Files\\TELVA\\telva.exe", u"--x=\"y\"",
                                            u"тест 🙂", u""};
  const std::string payload = shell::encode_activation_payload(u"C:\\Users\\Ана", args);
  const auto decoded = shell::decode_activation_payload(bytes_of(payload));
  EXPECT_EQ(decoded.cwd, "C:\\Users\\Ана");
  // The sizes must match before the loop indexes decoded.args by the positions of args.
  ASSERT_EQ(decoded.args.size(), args.size());
  for (std::size_t i = 0; i < args.size(); ++i)
    EXPECT_EQ(decoded.args[i], shell::utf16_to_utf8(args[i]));
}

TEST(Utf8ToUtf16, InvertsUtf16ToUtf8ForValidText) {
  const std::u16string texts[] = {u"", u"ascii", u"Пётр", u"a\U0001F642b",
                                  u"com.telva.desktop-sim"};
  // The inverse holds only for valid text. A lone surrogate would become U+FFFD on the way to
  // UTF-8 and could not be restored.
  for (const auto& t : texts) EXPECT_EQ(shell::utf8_to_utf16(shell::utf16_to_utf8(t)), t);
  EXPECT_EQ(shell::utf8_to_utf16("a\xFF"), std::u16string(u"a\uFFFD"));
}

}  // namespace
