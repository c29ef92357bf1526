/*
 * Pins the text form of an activation message: the directory, then the arguments, joined by "|" in
 * UTF-8. One table checks encoding from UTF-16, another decoding from raw bytes, and the last test
 * feeds the encoder's output to the decoder. The names derived from the program's identifier are
 * checked on their own.
 */
#include "shell/win32/activation_payload.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/win32/utf16.h"

namespace {

using shell::ActivationPayload;

// The view carries its length, so a NUL inside the text reaches the decoder instead of ending the
// copy.
std::vector<uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

TEST(SingleInstanceNames, DerivedFromTheIdentifier) {
  const auto names = shell::single_instance_names("com.telva.desktop");
  EXPECT_EQ(names.mutex, u"com.telva.desktop-sim");
  EXPECT_EQ(names.window_class, u"com.telva.desktop-sic");
  EXPECT_EQ(names.window_name, u"com.telva.desktop-siw");
}

TEST(ActivationPayload, EncodesDirectoryThenArguments) {
  struct Case {
    std::u16string cwd;
    std::vector<std::u16string> args;
    std::string payload;
  };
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
  // The row with the NUL gives its length, 20, because a string built from the bare literal would
  // end at the NUL. Only a bar starts an argument: "only" has none, "|t.exe" has one.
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
  const std::vector<std::u16string> args = {u"C:\\Program Files\\TELVA\\telva.exe", u"--x=\"y\"",
                                            u"тест 🙂", u""};
  const std::string payload = shell::encode_activation_payload(u"C:\\Users\\Ана", args);
  const auto decoded = shell::decode_activation_payload(bytes_of(payload));
  EXPECT_EQ(decoded.cwd, "C:\\Users\\Ана");
  // Stops here on a mismatch, since the loop below indexes the decoded list by the original's
  // size.
  ASSERT_EQ(decoded.args.size(), args.size());
  for (std::size_t i = 0; i < args.size(); ++i)
    EXPECT_EQ(decoded.args[i], shell::utf16_to_utf8(args[i]));
}

}  // namespace
