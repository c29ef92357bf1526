// The build refuses a service host that a URL parser would write otherwise,
// and writes the record of one it accepts.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "src/service_address.h"
#include "tests/child_process.h"

namespace {

// Runs the host generator as a child process and checks the source file it leaves. For an accepted
// host, record_bytes() recovers the array from the text, which must equal scramble_host() of the
// host and decode back to it, so generator and program have to agree on the format. For a refused
// host there must be status 1, a message and no file. Each loop reuses one path and removes the
// file before every run.
test::Outcome hostgen(const std::string& host, const std::string& out) {
  return test::run(TELVA_HOSTGEN, {host, out});
}

// A record file of this process alone: tests run side by side.
std::string record_path(const std::string& name) {
  // The name part keeps the two tests apart when they run in one process.
  return testing::TempDir() + "/telva-hostgen-" + std::to_string(getpid()) + "-" + name + ".cpp";
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of the record array in a generated file, as the compiler reads them.
std::optional<std::vector<uint8_t>> record_bytes(const std::string& text) {
  const std::string opening = "record[] = {";
  const std::size_t begin = text.find(opening);
  // If the opening is missing, begin is npos and this search finds nothing either; the check below
  // then returns before begin is used in arithmetic.
  const std::size_t end = text.find("};", begin);
  if (begin == std::string::npos || end == std::string::npos) return std::nullopt;
  std::vector<uint8_t> bytes;
  std::istringstream items(text.substr(begin + opening.size(), end - begin - opening.size()));
  for (std::string item; std::getline(items, item, ',');) {
    std::size_t used = 0;
    // Base 16 accepts the 0x prefix and leading blanks are skipped: " 0x4a" gives 74, with used at
    // 5.
    const unsigned long value = std::stoul(item, &used, 16);
    // Only blanks may follow the digits, so "0x1g" is rejected instead of being read as 1.
    if (value > 0xFF || item.find_first_not_of(' ', used) != std::string::npos) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return bytes;
}

TEST(HostRecordGenerator, AcceptsCanonicalHostsAndWritesTheirScrambledRecord) {
  const std::string out = record_path("accepted");
  for (const std::string host :
       {"music.telva.test", "xn--80ak6aa92e.com", "a-b.c0.example", "10.0.0.1"}) {
    SCOPED_TRACE(host);
    // Without this, the previous host's record could be taken for this one's.
    std::remove(out.c_str());
    test::Outcome r = hostgen(host, out);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    const std::string text = read_text(out);
    const auto record = record_bytes(text);
    ASSERT_TRUE(record.has_value()) << text;
    const std::string scrambled = telva::scramble_host(host);
    EXPECT_EQ(*record, std::vector<uint8_t>(scrambled.begin(), scrambled.end()));
    EXPECT_EQ(telva::decode_service_host(*record), host);
    // The search covers the whole file, so even a comment quoting the host would fail.
    EXPECT_EQ(text.find(host), std::string::npos) << "the host is in the clear";
  }
  std::remove(out.c_str());
}

TEST(HostRecordGenerator, RefusesOtherForms) {
  const std::string out = record_path("refused");
  for (const char* host : {"Music.telva.test", "", "a b", "music.telva.test:443",
                           "user@music.telva.test", "music.telva.test/path", "bücher.example",
                           "0x7f.1", "MUSIC.TELVA.TEST", "music..test%2e"}) {
    SCOPED_TRACE(host);
    std::remove(out.c_str());
    test::Outcome r = hostgen(host, out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.stderr_text.find("TELVA_SERVICE_HOST"), std::string::npos) << r.stderr_text;
    EXPECT_FALSE(std::ifstream(out).good()) << "a record was written for a refused host";
  }
}

}  // namespace
