// The probe's Winsock side against loopback listeners: one that accepts,
// a closed port, and a listener whose backlog is full.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/net.h"
#include "src/reachability.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Keeps Winsock started for one test. Each test that opens sockets declares it first: locals are
// destroyed in reverse order, so sockets and connections close before WSACleanup runs.
struct Winsock {
  Winsock() {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
  ~Winsock() { WSACleanup(); }
};

// Sole owner of a socket handle. Moving leaves INVALID_SOCKET behind, so closesocket runs once per
// handle; declaring the move constructor also rules out copying.
class Socket {
 public:
  explicit Socket(SOCKET s = INVALID_SOCKET) : s_(s) {}
  Socket(Socket&& o) noexcept : s_(o.s_) { o.s_ = INVALID_SOCKET; }
  ~Socket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

// A listener on 127.0.0.1 with an ephemeral port.
Socket listener(int backlog, uint16_t& port) {
  Socket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  // Zeroed, so sin_port is 0 and bind picks a free port. getsockname can read that port back only
  // after the bind.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(listen(s.get(), backlog), 0);
  int len = sizeof a;
  getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return s;
}

shell::net::Endpoint loopback(uint16_t port) {
  auto r = shell::net::resolve("127.0.0.1", port);
  EXPECT_EQ(r.endpoints.size(), 1u);
  // The expectation above does not stop the test, so at() throws on an empty list where [] would
  // read past its end.
  return r.endpoints.at(0);
}

TEST(Probe, ResolvesLiteralsWithoutTheResolver) {
  Winsock ws;
  struct Case {
    const char* host;
    bool v6;
    const char* text;
  };
  // The brackets of a URL's IPv6 host are accepted but dropped from the text: "[::1]" comes back
  // as "::1".
  const Case cases[] = {
      {"127.0.0.1", false, "127.0.0.1"}, {"[::1]", true, "::1"}, {"::1", true, "::1"}};
  for (const Case& c : cases) {
    auto r = shell::net::resolve(c.host, 443);
    ASSERT_EQ(r.endpoints.size(), 1u) << c.host;
    EXPECT_EQ(r.endpoints[0].v6, c.v6);
    EXPECT_EQ(r.endpoints[0].text, c.text);
    EXPECT_EQ(r.endpoints[0].port, 443);
  }
  // The .invalid top-level domain is reserved and never resolves.
  EXPECT_TRUE(shell::net::resolve("no-such-host.invalid", 443).endpoints.empty());
}

TEST(Probe, AcceptingListenerConnects) {
  Winsock ws;
  uint16_t port = 0;
  // Nothing calls accept: the system completes the handshake for a queued connection, so it is
  // enough that the listener stays open.
  Socket l = listener(8, port);
  auto r = shell::net::connect(loopback(port), 4000ms);
  EXPECT_EQ(r.result.status, shell::net::IoStatus::ok);
  EXPECT_TRUE(r.connection.is_open());
}

TEST(Probe, ClosedPortFailsAtOnce) {
  Winsock ws;
  uint16_t port = 0;
  { Socket l = listener(1, port); }  // the port is free again
  const auto start = Clock::now();
  auto r = shell::net::connect(loopback(port), 4000ms);
  EXPECT_EQ(r.result.status, shell::net::IoStatus::failed);
  EXPECT_EQ(r.result.error, WSAECONNREFUSED);
  // Below the 4 s time-out, so a refusal cannot be confused with an attempt that ran out of time.
  EXPECT_LT(Clock::now() - start, 3s);
}

// A listener that never accepts, with its backlog filled: the next
// connection attempt is left unanswered until the 4 s time-out.
TEST(Probe, FullBacklogRunsIntoTheTimeOut) {
  Winsock ws;
  uint16_t port = 0;
  Socket l = listener(1, port);
  // Kept open so that each connection goes on occupying its place in the backlog.
  std::vector<shell::net::Connection> queued;
  // The system may queue more than the backlog of 1 asked for, so connections are added until one
  // fails within 300 ms. Sixteen successes mean it never filled, and the test stops there.
  for (int i = 0; i < 16; ++i) {
    auto r = shell::net::connect(loopback(port), 300ms);
    if (r.result.status != shell::net::IoStatus::ok) break;
    queued.push_back(std::move(r.connection));
  }
  ASSERT_LT(queued.size(), 16u) << "the backlog never filled";
  const auto start = Clock::now();
  auto r = shell::net::connect(loopback(port), 4000ms);
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(r.result.status, shell::net::IoStatus::timed_out);
  // The 100 ms below the time-out allow for coarse timers.
  EXPECT_GE(elapsed, 3900ms);
  EXPECT_LT(elapsed, 6s);
}

// A profile with no proxy settings: the probe goes straight to the host.
TEST(Probe, ProxySettingsOfAFreshProfileSayDirect) {
  shell::net::ProxyResolver resolver;
  const auto answer = resolver.lookup("https://music.telva.test/", 10s);
  EXPECT_TRUE(answer.answered) << answer.error;
  EXPECT_EQ(answer.uris, std::vector<std::string>{"direct://"});
}

// The program's probe loop, with the real time-out, on this backend.
TEST(Probe, WaitEndsAtTheFirstAcceptingAddress) {
  Winsock ws;
  uint16_t open_port = 0, closed_port = 0;
  // Still open while the second listener gets its port, so the two ports differ.
  Socket l = listener(8, open_port);
  { Socket gone = listener(1, closed_port); }
  struct Case {
    uint16_t port;
    bool reached;
    telva::CycleOutcome outcome;
  };
  const Case cases[] = {{open_port, true, telva::CycleOutcome::connected},
                        {closed_port, false, telva::CycleOutcome::all_failed}};
  for (const Case& c : cases) {
    telva::ReachOptions options;
    options.port = c.port;
    std::vector<telva::CycleReport> reports;
    // Called after a successful cycle too, as both cases expect one report. Returning false ends
    // the wait, yet the open port still gives true.
    options.on_cycle = [&](const telva::CycleReport& r) {
      reports.push_back(r);
      return false;  // one cycle
    };
    EXPECT_EQ(telva::wait_until_reachable("127.0.0.1", options), c.reached);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].outcome, c.outcome);
  }
}

}  // namespace
