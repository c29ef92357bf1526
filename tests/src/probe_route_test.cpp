#include "src/probe_route.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using telva::ConnectReply;
using telva::ProbeTarget;
using telva::Route;

const std::string service = "music.telva.test";

shell::net::ProxyAnswer answer(std::vector<std::string> uris) {
  return {true, std::move(uris), {}};
}

TEST(ProbeTargets, FollowTheSystemsAnswer) {
  struct Case {
    const char* name;
    shell::net::ProxyAnswer answer;
    std::vector<ProbeTarget> want;
  };
  const ProbeTarget direct{Route::direct, service, 443};
  const Case cases[] = {
      {"direct", answer({"direct://"}), {direct}},
      {"http proxy",
       answer({"http://proxy.example:3128"}),
       {{Route::http_proxy, "proxy.example", 3128}}},
      {"http proxy, default port",
       answer({"http://proxy.example"}),
       {{Route::http_proxy, "proxy.example", 80}}},
      {"https proxy",
       answer({"https://proxy.example:8443"}),
       {{Route::https_proxy, "proxy.example", 8443}}},
      {"https proxy, default port",
       answer({"https://proxy.example"}),
       {{Route::https_proxy, "proxy.example", 443}}},
      {"credentials are dropped",
       answer({"http://user:secret@10.0.0.9:3128"}),
       {{Route::http_proxy, "10.0.0.9", 3128}}},
      {"IPv6 proxy keeps its brackets",
       answer({"http://[fd00::9]:3128"}),
       {{Route::http_proxy, "[fd00::9]", 3128}}},
      {"host is lower-cased",
       answer({"http://PROXY.Example:3128"}),
       {{Route::http_proxy, "proxy.example", 3128}}},
      // One SOCKS proxy named once per protocol version is probed once.
      {"socks versions",
       answer({"socks5://s.example:1080", "socks4a://s.example:1080", "socks4://s.example:1080"}),
       {{Route::socks_proxy, "s.example", 1080}}},
      {"socks, default port",
       answer({"socks://s.example"}),
       {{Route::socks_proxy, "s.example", 1080}}},
      {"proxy then direct, in order",
       answer({"http://p.example:3128", "direct://"}),
       {{Route::http_proxy, "p.example", 3128}, direct}},
      {"two proxies, in order",
       answer({"http://b.example:1", "http://a.example:2"}),
       {{Route::http_proxy, "b.example", 1}, {Route::http_proxy, "a.example", 2}}},
      // What an auto-config script that could not be run leaves behind.
      {"unknown scheme only", answer({"use-proxy:"}), {direct}},
      {"auto-config URL", answer({"pac+http://wpad.example/wpad.dat"}), {direct}},
      {"no scheme", answer({"proxy.example:3128"}), {direct}},
      {"unknown entries are skipped",
       answer({"ftp://f.example:21", "http://p.example:3128"}),
       {{Route::http_proxy, "p.example", 3128}}},
      {"proxy without host", answer({"socks5://"}), {direct}},
      {"port 0", answer({"http://p.example:0"}), {direct}},
      {"port out of range", answer({"http://p.example:70000"}), {direct}},
      {"empty answer", answer({}), {direct}},
      {"look-up failed", {false, {}, "timed out"}, {direct}},
      {"failed look-up's entries are not used",
       {false, {"http://p.example:3128"}, "error"},
       {direct}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(telva::probe_targets(c.answer, service, 443), c.want);
  }
}

TEST(ConnectRequest, NamesOnlyTheServiceHostAndPort) {
  EXPECT_EQ(telva::connect_request("music.telva.test", 443),
            "CONNECT music.telva.test:443 HTTP/1.1\r\nHost: music.telva.test:443\r\n\r\n");
  EXPECT_EQ(telva::connect_request("10.87.0.1", 443),
            "CONNECT 10.87.0.1:443 HTTP/1.1\r\nHost: 10.87.0.1:443\r\n\r\n");
  // An IPv6 host is bracketed once, however it comes.
  EXPECT_EQ(telva::connect_request("[fd87::1]", 443),
            "CONNECT [fd87::1]:443 HTTP/1.1\r\nHost: [fd87::1]:443\r\n\r\n");
  EXPECT_EQ(telva::connect_request("fd87::1", 443),
            "CONNECT [fd87::1]:443 HTTP/1.1\r\nHost: [fd87::1]:443\r\n\r\n");
}

TEST(ConnectReply, ReadsTheStatusLine) {
  using S = ConnectReply::State;
  struct Case {
    std::string received;
    S state;
    int status;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\n", S::complete, 200},
      {"HTTP/1.0 200 OK\r\n", S::complete, 200},
      {"HTTP/1.1 200\r\n", S::complete, 200},
      {"HTTP/1.1 200 OK\n", S::complete, 200},
      {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n", S::complete,
       407},
      {"HTTP/1.1 502 Bad Gateway\r\n", S::complete, 502},
      {"", S::incomplete, 0},
      {"HT", S::incomplete, 0},
      {"HTTP/1.1 200 Connection est", S::incomplete, 0},
      {"HTTP/1.1 20", S::incomplete, 0},
      {"SSH-2.0-OpenSSH\r\n", S::malformed, 0},
      {"\x16\x03\x01", S::malformed, 0},  // a TLS server
      {"HTTP/2 200\r\n", S::malformed, 0},
      {"HTTP/1.1 2000 OK\r\n", S::malformed, 0},
      {"HTTP/1.1 20x OK\r\n", S::malformed, 0},
      {"HTTP/1.1  200 OK\r\n", S::malformed, 0},
      {"HTTP/1.x 200 OK\r\n", S::malformed, 0},
      {"\r\n", S::malformed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    const ConnectReply r = telva::parse_connect_reply(c.received);
    EXPECT_EQ(r.state, c.state);
    if (c.state == S::complete) {
      EXPECT_EQ(r.status, c.status);
    }
  }
}

TEST(ConnectReply, TunnelOrCredentialDemandLetsThrough) {
  for (int status : {200, 204, 299, 407}) EXPECT_TRUE(telva::proxy_lets_through(status)) << status;
  for (int status : {0, 100, 199, 300, 400, 403, 404, 500, 502, 503, 504})
    EXPECT_FALSE(telva::proxy_lets_through(status)) << status;
}

}  // namespace
