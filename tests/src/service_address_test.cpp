/*
 * Checks that host bytes put through the scramble come back from decoding, and that the decoded
 * host survives URL parsing unchanged. Test input goes through record_of and then
 * decode_service_host, while one test decodes the host built into the program and passes it to
 * make_service_url. The last tests cover service_url_or_stop, which either returns a URL or ends
 * the process.
 */
#include "src/service_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/startup.h"

namespace telva {
namespace {

std::vector<uint8_t> record_of(std::string_view latin1) {
  const std::string r = scramble_host(latin1);
  return {r.begin(), r.end()};
}

TEST(ServiceAddress, DecodeInvertsTheScramble) {
  for (const std::string& host :
       std::vector<std::string>{"music.telva.test", "a", "service.telva.invalid",
                                "xn--80ak6aa92e.com", "123.example.org", std::string(300, 'x')}) {
    SCOPED_TRACE(host);
    const auto record = record_of(host);
    ASSERT_EQ(record.size(), host.size());
    EXPECT_NE(std::string(record.begin(), record.end()), host) << "the record must be scrambled";
    EXPECT_EQ(decode_service_host(record), host);
    // Decoding twice catches any state carried over from one call to the next.
    EXPECT_EQ(decode_service_host(record), decode_service_host(record));
  }
}

TEST(ServiceAddress, HighBytesBecomeTwoByteUtf8) {
  // Each record byte is one ISO-8859-1 character.
  const std::string latin1 = "caf\xe9\x80\xff";
  const std::string decoded = decode_service_host(record_of(latin1));
  // 0xE9 becomes C3 A9, 0x80 becomes C2 80 and 0xFF becomes C3 BF, so six record bytes decode to
  // nine.
  EXPECT_EQ(decoded, "caf\xc3\xa9\xc2\x80\xc3\xbf");
  EXPECT_GE(decoded.size(), latin1.size());
}

TEST(ServiceAddress, EveryByteValueRoundTrips) {
  std::string all;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  const std::string decoded = decode_service_host(record_of(all));
  std::string expected;
  for (unsigned char c : all) {
    if (c < 0x80) {
      expected.push_back(static_cast<char>(c));
    } else {
      // The top two bits go into the lead byte and the low six into the next: 0xE9 gives 0xC0 | 3
      // = 0xC3, then 0x80 | 0x29 = 0xA9.
      expected.push_back(static_cast<char>(0xC0 | (c >> 6)));
      expected.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  EXPECT_EQ(decoded, expected);
}

TEST(ServiceAddress, BuiltRecordDecodesToACanonicalHost) {
  const std::string host = decode_service_host();
  auto url = make_service_url(host);
  ASSERT_TRUE(url) << url.error().message;
  // Equality means parsing had nothing to normalise; a stored host with capitals would fail here.
  EXPECT_EQ(url->host(), host);
  EXPECT_EQ(url->href(), "https://" + host + "/");
  EXPECT_EQ(url->origin(), "https://" + host);
  EXPECT_EQ(url->port(), "");
}

TEST(ServiceAddress, UpperCaseHostParsesButNeverEqualsTheStoredHost) {
  const std::string host = "Music.TELVA.test";
  auto url = make_service_url(host);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host(), "music.telva.test");
  EXPECT_NE(url->host(), host);
  EXPECT_EQ(url->href(), "https://music.telva.test/");
}

class ServiceAddressDeathTest : public testing::TestWithParam<std::string> {};

TEST_P(ServiceAddressDeathTest, UnparsableHostStopsWithTheReport) {
  // The call runs in a child process, which must exit with code 1 and print the report to stderr;
  // returning normally fails the test.
  EXPECT_EXIT(service_url_or_stop(GetParam()), testing::ExitedWithCode(1), "^адрес сервера: .+\n$");
}

// The explicit length 8 keeps the bytes after the embedded NUL; without it the last value would be
// just "nul".
INSTANTIATE_TEST_SUITE_P(BadHosts, ServiceAddressDeathTest,
                         testing::Values("", "a b", "exa mple.com", "host%20name", "[::1",
                                         "bad<host>", std::string("nul\0host", 8)));

TEST(ServiceAddress, GoodHostDoesNotStop) {
  EXPECT_EQ(service_url_or_stop("music.telva.test").href(), "https://music.telva.test/");
}

}  // namespace
}  // namespace telva
