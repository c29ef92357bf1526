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

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using telva::AttemptOutcome;
using telva::CycleOutcome;
using telva::CycleReport;
using telva::ReachOptions;
using telva::Route;
using telva::service_wait_options;
using telva::wait_until_reachable;

// A CI run must test every row: there a machine without IPv6 fails.
bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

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
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
      return std::nullopt;
    TestServer server;
    server.port_ = ntohs(family == AF_INET ? v4->sin_port : v6->sin6_port);
    server.fd_ = std::move(fd);
    return server;
  }

  uint16_t port() const { return port_; }
  int fd() const { return fd_.get(); }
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
      if (under_ci()) {
        ADD_FAILURE() << "no " << c.listen_on << " on this machine (CI: nothing may skip)";
      } else {
        std::cout << "no " << c.listen_on << " on this machine; case " << c.host << " not run\n";
      }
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
      "no-such-host.telva.invalid", "", "not a host name",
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
  for (std::size_t i = 1; i < rec.times.size(); ++i)
    EXPECT_GE(rec.times[i] - rec.times[i - 1], 200ms);
}

// The first cycle waits only after a failure: at start the window is sent
// on as soon as the service answers. Bounds only, so it holds on a slow
// machine: a pause of 10 s that came first would show.
TEST(WaitUntilReachable, FirstPauseComesBeforeTheFirstCycleOnlyWhenAsked) {
  struct Case {
    std::chrono::milliseconds first_pause;
    bool paused;
  };
  for (const Case& c : {Case{0ms, false}, Case{300ms, true}}) {
    auto server = TestServer::bind_to("127.0.0.1");
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->listen());
    Recorder rec;
    rec.stop_after = 1;  // a fault that never connects ends the test
    ReachOptions o = rec.options(server->port(), 10000ms);
    o.first_pause = c.first_pause;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_until_reachable("127.0.0.1", o));
    ASSERT_EQ(rec.times.size(), 1u);
    const auto first = rec.times[0] - start;
    if (c.paused)
      EXPECT_GE(first, c.first_pause);
    else
      EXPECT_LT(first, 10000ms);
  }
}

// A stop ends the wait at once in either pause, and a wait stopped before it
// starts probes nothing, even a host that would answer. Bounds with room, so
// they hold on a slow machine: a pause of 10 s that ran its course would show.
TEST(WaitUntilReachable, StopEndsTheWaitAtOnce) {
  struct Case {
    const char* name;
    bool stopped_first;  // else 200 ms after the start
    bool listening;
    std::chrono::milliseconds first_pause;
    std::size_t cycles;  // reported before the end
  };
  const Case cases[] = {
      {"before it starts", true, true, 0ms, 0},
      {"in the first pause", false, false, 10000ms, 0},
      {"in the pause between cycles", false, false, 0ms, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = TestServer::bind_to("127.0.0.1");
    ASSERT_TRUE(server);
    if (c.listening) {
      ASSERT_TRUE(server->listen());
    }
    Recorder rec;
    ReachOptions o = rec.options(server->port(), 10000ms);
    o.first_pause = c.first_pause;
    std::stop_source source;
    o.stop = source.get_token();
    if (c.stopped_first) source.request_stop();
    std::jthread stopper([&] {
      std::this_thread::sleep_for(200ms);
      source.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_until_reachable("127.0.0.1", o));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5000ms);
    EXPECT_EQ(rec.reports.size(), c.cycles);
  }
}

// A ring (the network changed, the machine woke) ends the pause under way,
// or the next one when it comes during a cycle, and the wait goes on
// probing. Pauses of 10 s, so one that ran its course would show.
TEST(WaitUntilReachable, AWakeupEndsThePauseAndTheWaitGoesOn) {
  struct Case {
    const char* name;
    std::chrono::milliseconds first_pause;
    std::chrono::milliseconds ring_at;  // after the start; negative: before it
    unsigned cycles;                    // the wait ends after this one
  };
  const Case cases[] = {
      {"in the first pause", 10000ms, 200ms, 1},
      {"in the pause between cycles", 0ms, 200ms, 2},
      {"before the wait: its first pause is skipped", 10000ms, -1ms, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = TestServer::bind_to("127.0.0.1");  // bound, not listening: refused
    ASSERT_TRUE(server);
    Recorder rec;
    rec.stop_after = c.cycles;
    ReachOptions o = rec.options(server->port(), 10000ms);
    o.first_pause = c.first_pause;
    o.wakeup = std::make_shared<shell::Wakeup>();
    if (c.ring_at < 0ms) o.wakeup->ring();
    std::jthread ringer([&, wakeup = o.wakeup](std::stop_token stop) {
      if (c.ring_at < 0ms || !shell::sleep_unless_stopped(stop, c.ring_at)) return;
      wakeup->ring();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_until_reachable("127.0.0.1", o));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5000ms);
    EXPECT_EQ(rec.reports.size(), c.cycles);
  }
}

TEST(ServiceWaitOptions, FixedSettingsAndTheFirstPauseGiven) {
  for (auto first : {0ms, 3000ms, 80000ms}) {
    const ReachOptions o = service_wait_options(first);
    EXPECT_EQ(o.port, 443);
    EXPECT_EQ(o.connect_timeout, 4000ms);
    EXPECT_EQ(o.pause, 3000ms);
    EXPECT_EQ(o.first_pause, first) << first.count();
  }
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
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

// ---------------------------------------------------------------- proxies

// An HTTP proxy on 127.0.0.1 that answers every request with `reply` and
// closes; without a reply it holds the connection until the client goes.
class ScriptedProxy {
 public:
  explicit ScriptedProxy(std::optional<std::string> reply)
      : server_(*TestServer::bind_to("127.0.0.1")), reply_(std::move(reply)) {
    EXPECT_TRUE(server_.listen());
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedProxy() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return server_.port(); }
  void set_reply(std::string reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd pfd{server_.fd(), POLLIN, 0};
      if (::poll(&pfd, 1, 20) != 1) continue;
      Fd conn(::accept4(server_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      if (conn.get() < 0) continue;
      std::string request;
      char buf[512];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd cp{conn.get(), POLLIN, 0};
        if (::poll(&cp, 1, 2000) != 1) break;
        const ssize_t n = ::recv(conn.get(), buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      std::optional<std::string> reply;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        reply = reply_;
      }
      if (!reply) {
        pollfd cp{conn.get(), POLLIN, 0};
        while (!stop_ && ::poll(&cp, 1, 20) == 0) {
        }
      } else {
        (void)::send(conn.get(), reply->data(), reply->size(), MSG_NOSIGNAL);
      }
    }
  }

  TestServer server_;
  std::thread thread_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::optional<std::string> reply_;
  std::vector<std::string> requests_;
};

ReachOptions through(Recorder& rec, std::vector<std::string> uris,
                     std::chrono::milliseconds timeout = 1000ms) {
  ReachOptions o = rec.options(443);
  o.connect_timeout = timeout;
  o.proxy_lookup = [uris] { return shell::net::ProxyAnswer{true, uris, {}}; };
  return o;
}

// The service host has no address here: a probe that went around the proxy,
// or asked the resolver for it, could not succeed.
const std::string unresolvable = "no-such-host.telva.invalid";

// The proxy is asked for a tunnel to the service host and port, and its
// answer decides: a tunnel, or a demand for credentials, lets the window go.
TEST(WaitThroughHttpProxy, TheProxysAnswerDecides) {
  struct Case {
    const char* name;
    std::optional<std::string> reply;  // none: the proxy never answers
    AttemptOutcome outcome;
    int status;
  };
  const Case cases[] = {
      {"tunnel", "HTTP/1.1 200 Connection established\r\n\r\n", AttemptOutcome::connected, 200},
      {"HTTP/1.0 tunnel", "HTTP/1.0 200 OK\r\n\r\n", AttemptOutcome::connected, 200},
      {"credentials wanted",
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
       "realm=\"x\"\r\n\r\n",
       AttemptOutcome::connected, 407},
      {"service unreachable", "HTTP/1.1 502 Bad Gateway\r\n\r\n", AttemptOutcome::failed, 502},
      {"service down", "HTTP/1.1 503 Service Unavailable\r\n\r\n", AttemptOutcome::failed, 503},
      {"forbidden", "HTTP/1.1 403 Forbidden\r\n\r\n", AttemptOutcome::failed, 403},
      {"closed without answer", "", AttemptOutcome::failed, 0},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", AttemptOutcome::failed, 0},
      {"silent", std::nullopt, AttemptOutcome::timed_out, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProxy proxy(c.reply);
    Recorder rec;
    rec.stop_after = 1;
    const auto timeout = 400ms;
    const bool reached = wait_until_reachable(
        unresolvable, through(rec, {"http://127.0.0.1:" + std::to_string(proxy.port())}, timeout));
    EXPECT_EQ(reached, c.outcome == AttemptOutcome::connected);
    ASSERT_EQ(rec.reports.size(), 1u);
    const CycleReport& r = rec.reports[0];
    EXPECT_TRUE(r.proxy_error.empty());
    ASSERT_EQ(r.attempts.size(), 1u);
    const auto& a = r.attempts[0];
    EXPECT_EQ(a.route, Route::http_proxy);
    EXPECT_EQ(a.address, "127.0.0.1");
    EXPECT_EQ(a.outcome, c.outcome);
    EXPECT_EQ(a.proxy_status, c.status);
    // The whole exchange is bounded by the one time-out.
    EXPECT_LT(a.elapsed, timeout + 500ms);
    if (c.outcome == AttemptOutcome::timed_out) {
      EXPECT_GE(a.elapsed, timeout);
    }
    EXPECT_EQ(proxy.requests(), (std::vector<std::string>{"CONNECT " + unresolvable +
                                                          ":443 HTTP/1.1\r\nHost: " + unresolvable +
                                                          ":443\r\n\r\n"}));
  }
}

// A proxy that cannot reach the service yet keeps the window on the splash
// page, as an unreachable service does without a proxy.
TEST(WaitThroughHttpProxy, ServiceThatComesUpBehindTheProxyIsReachedInTheNextCycle) {
  ScriptedProxy proxy("HTTP/1.1 502 Bad Gateway\r\n\r\n");
  Recorder rec;
  ReachOptions options = through(rec, {"http://127.0.0.1:" + std::to_string(proxy.port())});
  auto record = options.on_cycle;
  options.on_cycle = [&](const CycleReport& r) {
    record(r);
    if (r.cycle == 2) proxy.set_reply("HTTP/1.1 200 Connection established\r\n\r\n");
    return r.cycle < 10;
  };
  EXPECT_TRUE(wait_until_reachable(unresolvable, options));
  ASSERT_EQ(rec.reports.size(), 3u);
  EXPECT_EQ(rec.reports[0].outcome, CycleOutcome::all_failed);
  EXPECT_EQ(rec.reports[1].outcome, CycleOutcome::all_failed);
  EXPECT_EQ(rec.reports[1].attempts.at(0).proxy_status, 502);
  EXPECT_EQ(rec.reports[2].outcome, CycleOutcome::connected);
  EXPECT_EQ(proxy.requests().size(), 3u);
}

// Routes are tried in the order the system gives them, and only an HTTP
// proxy is told the service host: other proxies get a bare connection.
TEST(WaitThroughProxies, RoutesAreTriedInTheSystemsOrder) {
  auto service = TestServer::bind_to("127.0.0.1");
  auto other_proxy = TestServer::bind_to("127.0.0.1");
  auto refusing = TestServer::bind_to("127.0.0.1");
  ASSERT_TRUE(service && other_proxy && refusing);
  ASSERT_TRUE(service->listen());
  ASSERT_TRUE(other_proxy->listen());
  const std::string service_port = std::to_string(service->port());
  const std::string proxy = "127.0.0.1:" + std::to_string(other_proxy->port());
  const std::string dead = "127.0.0.1:" + std::to_string(refusing->port());

  using Step = std::pair<Route, AttemptOutcome>;
  struct Case {
    const char* name;
    shell::net::ProxyAnswer answer;
    std::vector<Step> attempts;
    TestServer* reached;
  };
  const Case cases[] = {
      {"direct",
       {true, {"direct://"}, {}},
       {{Route::direct, AttemptOutcome::connected}},
       &*service},
      {"socks",
       {true, {"socks5://" + proxy, "socks4a://" + proxy}, {}},
       {{Route::socks_proxy, AttemptOutcome::connected}},
       &*other_proxy},
      {"https proxy",
       {true, {"https://" + proxy}, {}},
       {{Route::https_proxy, AttemptOutcome::connected}},
       &*other_proxy},
      {"dead proxy, then direct",
       {true, {"http://" + dead, "direct://"}, {}},
       {{Route::http_proxy, AttemptOutcome::failed}, {Route::direct, AttemptOutcome::connected}},
       &*service},
      {"auto-config that could not run",
       {true, {"use-proxy:"}, {}},
       {{Route::direct, AttemptOutcome::connected}},
       &*service},
      {"look-up failed",
       {false, {}, "timed out"},
       {{Route::direct, AttemptOutcome::connected}},
       &*service},
      {"proxy without address, then direct",
       {true, {"http://" + unresolvable + ":3128", "direct://"}, {}},
       {{Route::direct, AttemptOutcome::connected}},
       &*service},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    rec.stop_after = 1;
    ReachOptions options = rec.options(service->port());
    options.proxy_lookup = [&c] { return c.answer; };
    EXPECT_TRUE(wait_until_reachable("127.0.0.1", options));
    ASSERT_EQ(rec.reports.size(), 1u);
    std::vector<Step> steps;
    for (const auto& a : rec.reports[0].attempts) steps.emplace_back(a.route, a.outcome);
    EXPECT_EQ(steps, c.attempts);
    EXPECT_EQ(rec.reports[0].proxy_error, c.answer.error);
    const auto probe = c.reached->accept_probe();
    EXPECT_TRUE(probe.arrived);
    EXPECT_TRUE(probe.closed_without_data);
  }
}

// No proxy can be reached: the cycle fails and the wait goes on, without
// falling back to a route the system did not name.
TEST(WaitThroughProxies, UnreachableProxyIsRetriedWithoutGoingDirect) {
  auto service = TestServer::bind_to("127.0.0.1");
  auto refusing = TestServer::bind_to("127.0.0.1");
  ASSERT_TRUE(service && refusing);
  ASSERT_TRUE(service->listen());
  Recorder rec;
  rec.stop_after = 2;
  ReachOptions options = rec.options(service->port());
  options.proxy_lookup = [&] {
    return shell::net::ProxyAnswer{
        true, {"http://127.0.0.1:" + std::to_string(refusing->port())}, {}};
  };
  EXPECT_FALSE(wait_until_reachable("127.0.0.1", options));
  ASSERT_EQ(rec.reports.size(), 2u);
  for (const CycleReport& r : rec.reports) {
    EXPECT_EQ(r.outcome, CycleOutcome::all_failed);
    ASSERT_EQ(r.attempts.size(), 1u);
    EXPECT_EQ(r.attempts[0].error, ECONNREFUSED);
  }
  pollfd pfd{service->fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&pfd, 1, 0), 0) << "the service was probed directly";
}

// Run by run_in_private_network.sh: inside a private network namespace
// where blackhole.telva.test resolves first to fd87::2, routed to a
// neighbour that never answers, then to 10.87.0.1, an address of this
// namespace.
class PrivateNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TELVA_PRIVATE_NETWORK"))
      GTEST_SKIP() << "needs the namespace that run_in_private_network.sh makes";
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
    if (::getnameinfo(ai->ai_addr, ai->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) ==
        0)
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
  ASSERT_EQ(resolver_order("blackhole.telva.test"),
            (std::vector<std::string>{"fd87::2", "10.87.0.1"}))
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
