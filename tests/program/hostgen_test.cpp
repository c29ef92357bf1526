// The build refuses a service host that a URL parser would write otherwise.

#include <gtest/gtest.h>

#include <string>

#include "tests/program/child_process.h"

namespace {

// Passes the host and the output path as the two arguments, without a shell, so spaces and an
// empty host arrive unchanged.
test::Outcome hostgen(const std::string& host, const std::string& out) {
  return test::run(TELVA_HOSTGEN, {host, out});
}

TEST(HostRecordGenerator, AcceptsCanonicalHosts) {
  // The tests judge the exit status and do not read the record back.
  const std::string out = testing::TempDir() + "/record.cpp";
  for (const char* host : {"music.telva.test", "xn--80ak6aa92e.com", "a-b.c0.example", "10.0.0.1"}) {
    SCOPED_TRACE(host);
    test::Outcome r = hostgen(host, out);
    EXPECT_EQ(r.status, 0) << r.stderr_text;
  }
}

TEST(HostRecordGenerator, RefusesOtherForms) {
  const std::string out = testing::TempDir() + "/record.cpp";
  for (const char* host : {"Music.telva.test", "", "a b", "music.telva.test:443",
                           "user@music.telva.test", "music.telva.test/path", "bücher.example",
                           "0x7f.1", "MUSIC.TELVA.TEST", "music..test%2e"}) {
    SCOPED_TRACE(host);
    test::Outcome r = hostgen(host, out);
    // Exactly 1, so that a failed exec (127) or a death by signal (-1) does not pass for a
    // refusal.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.stderr_text.find("TELVA_SERVICE_HOST"), std::string::npos) << r.stderr_text;
  }
}

}  // namespace
