#include "src/reachability.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using telva::AttemptOutcome;
using telva::CycleOutcome;
using telva::CycleReport;
using telva::ReachOptions;
using telva::wait_until_reachable;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A TCP socket bound to a numeric address; it refuses connections until
// listen() is called.
class TestServer {
 public:
  // Port 0 picks a free one.
  static std::optional<TestServer> bind_to(const std::string& address, uint16_t port = 0) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
      length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
      family = AF_INET6;
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
      length = sizeof *v6;
    } else {
      return std::nullopt;
    }
    Fd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return std::nullopt;
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) return std::nullopt;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&storage), &length) != 0) return std::nullopt;
    TestServer server;
    server.port_ = ntohs(family == AF_INET ? v4->sin_port : v6->sin6_port);
    server.fd_ = std::move(fd);
    return server;
  }

  uint16_t port() const { return port_; }
  bool listen() { return ::listen(fd_.get(), 8) == 0; }

  // The probe's connection, if one arrived: it must have sent nothing and
  // be closed already, so the first read sees the end of the stream.
  struct Accepted {
    bool arrived = false;
    bool closed_without_data = false;
  };
  Accepted accept_probe() {
    Accepted result;
    pollfd pfd{fd_.get(), POLLIN, 0};
    if (::poll(&pfd, 1, 2000) != 1) return result;
    Fd conn(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (conn.get() < 0) return result;
    result.arrived = true;
    pollfd cp{conn.get(), POLLIN, 0};
    char byte;
    result.closed_without_data = ::poll(&cp, 1, 2000) == 1 && ::recv(conn.get(), &byte, 1, 0) == 0;
    return result;
  }

 private:
  TestServer() = default;
  Fd fd_;
  uint16_t port_ = 0;
};

// Records every cycle; ends the wait after `stop_after` cycles, if given.
struct Recorder {
  std::vector<CycleReport> reports;
  std::vector<std::chrono::steady_clock::time_point> times;
  unsigned stop_after = 0;

  ReachOptions options(uint16_t port, std::chrono::milliseconds pause = 10ms) {
    ReachOptions o;
    o.port = port;
    o.connect_timeout = 1000ms;
    o.pause = pause;
    o.on_cycle = [this](const CycleReport& r) {
      reports.push_back(r);
      times.push_back(std::chrono::steady_clock::now());
      return stop_after == 0 || reports.size() < stop_after;
    };
    return o;
  }
};

TEST(WaitUntilReachable, ListeningServerIsReachedInTheFirstCycle) {
  struct Case {
    std::string listen_on;
    std::string host;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"::1", "::1"},
      {"::1", "[::1]"},  // as a URL writes an IPv6 host
      {"127.0.0.1", "localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    auto server = TestServer::bind_to(c.listen_on);
    if (!server) {
      std::cout << "no " << c.listen_on << " on this machine; case " << c.host << " not run\n";
      continue;
    }
    ASSERT_TRUE(server->listen());
    Recorder rec;
    rec.stop_after = 1;
    EXPECT_TRUE(wait_until_reachable(c.host, rec.options(server->port())));
    ASSERT_EQ(rec.reports.size(), 1u);
    const CycleReport& r = rec.reports[0];
    EXPECT_EQ(r.cycle, 1u);
    EXPECT_EQ(r.outcome, CycleOutcome::connected);
    ASSERT_FALSE(r.attempts.empty());
    EXPECT_EQ(r.attempts.back().outcome, AttemptOutcome::connected);
    EXPECT_EQ(r.attempts.back().address, c.listen_on);
    const auto probe = server->accept_probe();
    EXPECT_TRUE(probe.arrived);
    EXPECT_TRUE(probe.closed_without_data);
  }
}

// The server exists but accepts only from the third failed cycle on: the
// wait goes on through refusals and succeeds in the very next cycle.
TEST(WaitUntilReachable, ServerThatStartsLaterIsReachedInTheNextCycle) {
  auto server = TestServer::bind_to("127.0.0.1");
  ASSERT_TRUE(server);
  Recorder rec;
  ReachOptions options = rec.options(server->port());
  auto record = options.on_cycle;
  options.on_cycle = [&](const CycleReport& r) {
    record(r);
    if (r.cycle == 3) {
      EXPECT_TRUE(server->listen());
    }
    return r.cycle < 10;
  };
  EXPECT_TRUE(wait_until_reachable("127.0.0.1", options));
  ASSERT_EQ(rec.reports.size(), 4u);
  for (unsigned i = 0; i < 3; ++i) {
    const CycleReport& r = rec.reports[i];
    EXPECT_EQ(r.cycle, i + 1);
    EXPECT_EQ(r.outcome, CycleOutcome::all_failed);
    ASSERT_EQ(r.attempts.size(), 1u);
    EXPECT_EQ(r.attempts[0].outcome, AttemptOutcome::failed);
    EXPECT_EQ(r.attempts[0].error, ECONNREFUSED);
  }
  EXPECT_EQ(rec.reports[3].outcome, CycleOutcome::connected);
  EXPECT_TRUE(server->accept_probe().arrived);
}

// A host with no address never ends the wait on its own: each cycle fails
// without a connection attempt and the next one asks again.
TEST(WaitUntilReachable, HostWithoutAddressRetriesWithoutEnd) {
  const std::string hosts[] = {
      "no-such-host.telva.invalid",
      "",
      "not a host name",
      "256.1.1.1",  // not an address literal, and no name either
  };
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host);
    Recorder rec;
    rec.stop_after = 3;
    EXPECT_FALSE(wait_until_reachable(host, rec.options(443)));
    ASSERT_EQ(rec.reports.size(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
      EXPECT_EQ(rec.reports[i].cycle, i + 1);
      EXPECT_EQ(rec.reports[i].outcome, CycleOutcome::resolve_failed);
      EXPECT_NE(rec.reports[i].resolve_error, 0);
      EXPECT_TRUE(rec.reports[i].attempts.empty());
    }
  }
}

// The pause separates cycles (a lower bound, so it holds on a slow machine).
TEST(WaitUntilReachable, PausesBetweenFailedCycles) {
  auto server = TestServer::bind_to("127.0.0.1");
  ASSERT_TRUE(server);
  Recorder rec;
  rec.stop_after = 3;
  EXPECT_FALSE(wait_until_reachable("127.0.0.1", rec.options(server->port(), 200ms)));
  ASSERT_EQ(rec.times.size(), 3u);
  for (std::size_t i = 1; i < rec.times.size(); ++i) EXPECT_GE(rec.times[i] - rec.times[i - 1], 200ms);
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// An endless wait must not run out of descriptors: every probe socket,
// refused or connected, is closed.
TEST(WaitUntilReachable, ClosesEveryProbeSocket) {
  auto refusing = TestServer::bind_to("127.0.0.1");
  auto listening = TestServer::bind_to("127.0.0.1");
  ASSERT_TRUE(refusing && listening);
  ASSERT_TRUE(listening->listen());
  const std::size_t before = open_descriptors();
  Recorder rec;
  rec.stop_after = 50;
  EXPECT_FALSE(wait_until_reachable("127.0.0.1", rec.options(refusing->port(), 0ms)));
  EXPECT_EQ(rec.reports.size(), 50u);
  EXPECT_EQ(open_descriptors(), before);
  Recorder ok;
  ok.stop_after = 1;
  EXPECT_TRUE(wait_until_reachable("127.0.0.1", ok.options(listening->port())));
  EXPECT_EQ(open_descriptors(), before);
}

// Run by run_in_private_network.sh: inside a private network namespace
// where blackhole.telva.test resolves first to fd87::2, routed to a
// neighbour that never answers, then to 10.87.0.1, an address of this
// namespace.
class PrivateNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TELVA_PRIVATE_NETWORK")) GTEST_SKIP() << "needs the namespace that run_in_private_network.sh makes";
  }
};

std::vector<std::string> resolver_order(const std::string& host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::vector<std::string> order;
  if (::getaddrinfo(host.c_str(), "443", &hints, &list) != 0) return order;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    char text[NI_MAXHOST];
    if (::getnameinfo(ai->ai_addr, ai->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
      order.push_back(text);
  }
  ::freeaddrinfo(list);
  return order;
}

volatile sig_atomic_t alarms = 0;

// Interrupts the process every 20 ms with a signal whose handler does not
// restart system calls, so every blocking call sees EINTR.
class FrequentSignals {
 public:
  FrequentSignals() {
    struct sigaction action {};
    action.sa_handler = [](int) { alarms = alarms + 1; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGALRM, &action, &previous_);
    itimerval every{{0, 20000}, {0, 20000}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~FrequentSignals() {
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
};

TEST_F(PrivateNetwork, UnansweredFirstAddressCostsTheTimeOutThenTheNextOpens) {
  ASSERT_EQ(resolver_order("blackhole.telva.test"), (std::vector<std::string>{"fd87::2", "10.87.0.1"}))
      << "the namespace's hosts file is not in place";
  auto server = TestServer::bind_to("10.87.0.1", 443);
  ASSERT_TRUE(server);
  ASSERT_TRUE(server->listen());

  std::vector<CycleReport> reports;
  ReachOptions options;  // the program's port and time-out
  ASSERT_EQ(options.port, 443);
  ASSERT_EQ(options.connect_timeout, 4000ms);
  options.on_cycle = [&](const CycleReport& r) {
    reports.push_back(r);
    return false;
  };
  {
    FrequentSignals signals;
    EXPECT_TRUE(wait_until_reachable("blackhole.telva.test", options));
  }
  EXPECT_GT(alarms, 0);  // the interruptions really happened
  ASSERT_EQ(reports.size(), 1u);
  const CycleReport& r = reports[0];
  EXPECT_EQ(r.outcome, CycleOutcome::connected);
  ASSERT_EQ(r.attempts.size(), 2u);
  EXPECT_EQ(r.attempts[0].address, "fd87::2");
  EXPECT_EQ(r.attempts[0].outcome, AttemptOutcome::timed_out);
  const double waited = std::chrono::duration<double>(r.attempts[0].elapsed).count();
  std::cout << "unanswered address given up after " << waited << " s\n";
  EXPECT_GE(waited, 3.9);
  // Bounded: not the system's own minutes-long connect time-out.
  EXPECT_LT(waited, 8.0);
  EXPECT_EQ(r.attempts[1].address, "10.87.0.1");
  EXPECT_EQ(r.attempts[1].outcome, AttemptOutcome::connected);
  EXPECT_TRUE(server->accept_probe().arrived);
}

// No name server can be reached in the namespace: the resolver fails
// rather than answering, and the wait keeps cycling.
TEST_F(PrivateNetwork, UnreachableResolverCyclesWithoutEnd) {
  Recorder rec;
  rec.stop_after = 2;
  EXPECT_FALSE(wait_until_reachable("service.telva.invalid", rec.options(443)));
  ASSERT_EQ(rec.reports.size(), 2u);
  for (const CycleReport& r : rec.reports) {
    EXPECT_EQ(r.outcome, CycleOutcome::resolve_failed);
    EXPECT_NE(r.resolve_error, 0);
    EXPECT_TRUE(r.attempts.empty());
  }
}

}  // namespace
