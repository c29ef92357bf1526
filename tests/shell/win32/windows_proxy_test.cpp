/*
 * Turns proxy and bypass lists, given as plain strings, into routes for a host and compares them
 * with a table. A second table drives the automatic proxy lookup through a callback that plays
 * back prepared outcomes and notes how it was asked.
 */
#include "shell/win32/windows_proxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WindowsProxyUris, ReadTheProxyAndBypassLists) {
  struct Case {
    std::string proxy, bypass, host;
    std::vector<std::string> want;
  };
  const std::vector<std::string> direct{"direct://"};
  // The key before "=" names the URLs a proxy serves, not how the proxy is spoken to:
  // "https=b:443" gives an http route to b:443 unless the entry writes its own scheme. A "socks"
  // entry counts only when no other entry fits, even if it stands first. A bypass rule with a
  // scheme or port must fit https and 443, and a bare "telva.test" does not cover its sub-hosts.
  const Case cases[] = {
      {"", "", "music.telva.test", direct},
      {"proxy:8080", "", "music.telva.test", {"http://proxy:8080"}},
      {"proxy:8080; backup:3128",
       "",
       "music.telva.test",
       {"http://proxy:8080", "http://backup:3128"}},
      {"http=a:80;https=b:443;ftp=c:21", "", "music.telva.test", {"http://b:443"}},
      {"HTTPS=b:443", "", "music.telva.test", {"http://b:443"}},
      // Only a plain-HTTP proxy for http URLs: the service's https goes direct.
      {"http=a:80", "", "music.telva.test", direct},
      {"http=a:80;socks=s:1080", "", "music.telva.test", {"socks4://s:1080"}},
      {"socks=s:1080;proxy:8080", "", "music.telva.test", {"http://proxy:8080"}},
      {"https=https://b:443", "", "music.telva.test", {"https://b:443"}},
      {"socks5://s:1080", "", "music.telva.test", {"socks5://s:1080"}},
      {"https=", "", "music.telva.test", direct},
      // Bypass rules.
      {"proxy:8080", "music.telva.test", "music.telva.test", direct},
      {"proxy:8080", "MUSIC.telva.test", "music.telva.test", direct},
      {"proxy:8080", "*.telva.test", "music.telva.test", direct},
      {"proxy:8080", ".telva.test", "music.telva.test", direct},
      {"proxy:8080", "*telva*", "music.telva.test", direct},
      {"proxy:8080", "other.test;*.telva.test", "music.telva.test", direct},
      {"proxy:8080", "https://music.telva.test", "music.telva.test", direct},
      {"proxy:8080", "music.telva.test:443", "music.telva.test", direct},
      {"proxy:8080", "10.87.*", "10.87.0.1", direct},
      {"proxy:8080", "[fd87::1]", "[fd87::1]", direct},
      {"proxy:8080", "<local>", "intranet", direct},
      {"proxy:8080", "telva.test", "music.telva.test", {"http://proxy:8080"}},
      {"proxy:8080", "http://music.telva.test", "music.telva.test", {"http://proxy:8080"}},
      {"proxy:8080", "music.telva.test:80", "music.telva.test", {"http://proxy:8080"}},
      {"proxy:8080", "*.other.test", "music.telva.test", {"http://proxy:8080"}},
      {"proxy:8080", "<local>", "music.telva.test", {"http://proxy:8080"}},
      {"proxy:8080", "<local>", "10.87.0.1", {"http://proxy:8080"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy + " | " + c.bypass + " | " + c.host);
    EXPECT_EQ(shell::windows_proxy_uris(c.proxy, c.bypass, c.host), c.want);
  }
}

// Without the log-on first; with it only after a refused log-on.
TEST(AutoProxy, LogsOnOnlyAfterTheScriptsServerRefused) {
  using O = shell::AutoProxyOutcome;
  struct Case {
    std::vector<O> answers;    // what each ask answers, in turn
    std::vector<bool> logons;  // the asks made: with the log-on or not
    O want;
  };
  const Case cases[] = {
      {{O::found}, {false}, O::found},
      {{O::failed}, {false}, O::failed},
      {{O::login_failed, O::found}, {false, true}, O::found},
      {{O::login_failed, O::login_failed}, {false, true}, O::login_failed},
      {{O::login_failed, O::failed}, {false, true}, O::failed},
  };
  for (const Case& c : cases) {
    std::vector<bool> logons;
    const O got = shell::ask_auto_proxy([&](bool logon) {
      // The ask is recorded first, so the first one reads answer 0. An ask beyond the prepared
      // answers makes at() throw, which fails the test instead of reading past the vector.
      logons.push_back(logon);
      return c.answers.at(logons.size() - 1);
    });
    EXPECT_EQ(got, c.want);
    // The outcome alone would not show a skipped second ask: two refusals in a row end in
    // login_failed either way.
    EXPECT_EQ(logons, c.logons);
  }
}

}  // namespace
