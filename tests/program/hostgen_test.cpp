// The build refuses a service host that a URL parser would write otherwise.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct ToolRun {
  int status;
  std::string output;
};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ToolRun hostgen(const std::string& host, const std::string& out) {
  const std::string cmd = quote(TELVA_HOSTGEN) + " " + quote(host) + " " + quote(out) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string text;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  const int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(HostRecordGenerator, AcceptsCanonicalHosts) {
  const std::string out = testing::TempDir() + "/record.cpp";
  for (const char* host : {"music.telva.test", "xn--80ak6aa92e.com", "a-b.c0.example", "10.0.0.1"}) {
    SCOPED_TRACE(host);
    ToolRun r = hostgen(host, out);
    EXPECT_EQ(r.status, 0) << r.output;
  }
}

TEST(HostRecordGenerator, RefusesOtherForms) {
  const std::string out = testing::TempDir() + "/record.cpp";
  for (const char* host : {"Music.telva.test", "", "a b", "music.telva.test:443",
                           "user@music.telva.test", "music.telva.test/path", "bücher.example",
                           "0x7f.1", "MUSIC.TELVA.TEST", "music..test%2e"}) {
    SCOPED_TRACE(host);
    ToolRun r = hostgen(host, out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("TELVA_SERVICE_HOST"), std::string::npos) << r.output;
  }
}

}  // namespace
