// What asking an HTTP proxy for a tunnel costs the probe, against only
// opening a connection to the proxy, on this machine's loopback. The proxy
// here connects to the service for real before it answers, as a proxy does;
// on a real network the tunnel adds one round trip to the proxy plus the
// proxy's own connection to the service.
// The last lines say what each kind of probe concludes when the service is
// down behind a proxy that is up.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "src/reachability.h"

namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1; closing it makes its port refuse.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Accepts and drops every connection, as a service's TCP port does for the probe.
void drain(const Listener& l, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd p{l.fd, POLLIN, 0};
    if (::poll(&p, 1, 20) == 1) {
      int c = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) ::close(c);
    }
  }
}

// Tunnels to `service_port` on 127.0.0.1: reads the request, connects, answers.
void tunnel(const Listener& l, const uint16_t& service_port, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd p{l.fd, POLLIN, 0};
    if (::poll(&p, 1, 20) != 1) continue;
    int c = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string request;
    char buf[512];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(service_port);
    const bool ok = ::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(up);
    const char* reply =
        ok ? "HTTP/1.1 200 Connection established\r\n\r\n" : "HTTP/1.1 502 Bad Gateway\r\n\r\n";
    (void)::send(c, reply, std::strlen(reply), MSG_NOSIGNAL);
    ::close(c);
  }
}

// A service, a tunnelling proxy in front of it, and a proxy port that only
// accepts (what a bare connection to any proxy costs it).
struct Setup {
  Listener service, proxy, bare_proxy;
  uint16_t service_port = service.port;
  std::atomic<bool> stop = false;
  std::thread service_thread{[this] { drain(service, stop); }};
  std::thread proxy_thread{[this] { tunnel(proxy, service_port, stop); }};
  std::thread bare_thread{[this] { drain(bare_proxy, stop); }};
  ~Setup() {
    stop = true;
    service_thread.join();
    proxy_thread.join();
    bare_thread.join();
  }
};

// One cycle of the real probe loop through the given proxy URI.
telva::CycleReport probe_once(const std::string& proxy_uri) {
  telva::CycleReport last;
  telva::ReachOptions o;
  o.connect_timeout = 4000ms;
  o.on_cycle = [&](const telva::CycleReport& r) {
    last = r;
    return false;
  };
  o.proxy_lookup = [&] { return shell::net::ProxyAnswer{true, {proxy_uri}, {}}; };
  telva::wait_until_reachable("music.telva.test", o);
  return last;
}

void run(benchmark::State& state, bool tunnel) {
  Setup s;
  const std::string uri = tunnel ? "http://127.0.0.1:" + std::to_string(s.proxy.port)
                                 : "socks5://127.0.0.1:" + std::to_string(s.bare_proxy.port);
  for (auto _ : state) {
    if (probe_once(uri).outcome != telva::CycleOutcome::connected) {
      state.SkipWithError("probe failed");
      break;
    }
  }
}

// A SOCKS route is probed with a bare connection: the same cost a bare
// connection to an HTTP proxy would have.
void BM_probe_bare_connection_to_proxy(benchmark::State& state) {
  run(state, false);
}
BENCHMARK(BM_probe_bare_connection_to_proxy)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_probe_tunnel_request(benchmark::State& state) {
  run(state, true);
}
BENCHMARK(BM_probe_tunnel_request)->Unit(benchmark::kMicrosecond)->Iterations(500);

// With the service down behind the proxy.
void report_service_down() {
  Setup s;
  s.service.close();
  const std::string where = "127.0.0.1:" + std::to_string(s.proxy.port);
  auto bare = probe_once("socks5://" + where);
  auto tunnel = probe_once("http://" + where);
  std::printf(
      "service down behind a working proxy: bare connection says %s; tunnel request says %s (proxy "
      "answered %d)\n",
      bare.outcome == telva::CycleOutcome::connected ? "reachable" : "unreachable",
      tunnel.outcome == telva::CycleOutcome::connected ? "reachable" : "unreachable",
      tunnel.attempts.empty() ? 0 : tunnel.attempts[0].proxy_status);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report_service_down();
  return 0;
}
