#include "src/reachability.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

namespace telva {
namespace {

using Clock = std::chrono::steady_clock;

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  // Linux closes the descriptor even when close() reports EINTR, so no retry.
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct AddrInfoFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_UNSPEC;
};

std::string numeric_text(const Address& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = address.family == AF_INET6
                        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(address.storage).sin6_addr)
                        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(address.storage).sin_addr);
  if (!::inet_ntop(address.family, raw, text, sizeof text)) return {};
  return text;
}

template <class Sockaddr>
Address to_address(const Sockaddr& sa, int family) {
  Address address;
  std::memcpy(&address.storage, &sa, sizeof sa);
  address.length = sizeof sa;
  address.family = family;
  return address;
}

// A host written as an address needs no resolver. URL hosts wrap IPv6
// literals in brackets, which the resolver would not accept anyway.
std::optional<Address> literal_address(std::string_view host, uint16_t port) {
  std::string text(host);
  sockaddr_in v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    return to_address(v4, AF_INET);
  }
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    return to_address(v6, AF_INET6);
  }
  return std::nullopt;
}

// The host's addresses in the resolver's order, or getaddrinfo's error code.
std::vector<Address> resolve(const std::string& host, uint16_t port, int& error) {
  error = 0;
  if (auto literal = literal_address(host, port)) return {*literal};

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* raw = nullptr;
  const std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &raw);
  std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
  if (rc != 0) {
    error = rc;
    return {};
  }
  std::vector<Address> addresses;
  for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) || ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    std::memcpy(&address.storage, ai->ai_addr, ai->ai_addrlen);
    address.length = ai->ai_addrlen;
    address.family = ai->ai_family;
    addresses.push_back(address);
  }
  return addresses;
}

// One TCP connection attempt, bounded by `timeout`; the socket is closed
// before returning, whatever the outcome.
ConnectAttempt try_connect(const Address& address, std::chrono::milliseconds timeout) {
  ConnectAttempt attempt;
  attempt.address = numeric_text(address);
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  auto finish = [&](AttemptOutcome outcome, int error) {
    attempt.outcome = outcome;
    attempt.error = error;
    attempt.elapsed = Clock::now() - start;
    return attempt;
  };

  Socket sock(::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (sock.get() < 0) return finish(AttemptOutcome::failed, errno);

  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0)
    return finish(AttemptOutcome::connected, 0);
  // An interrupted connect goes on in the background, like one in progress.
  if (errno != EINPROGRESS && errno != EINTR) return finish(AttemptOutcome::failed, errno);

  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return finish(AttemptOutcome::timed_out, ETIMEDOUT);
    pollfd pfd{sock.get(), POLLOUT, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return finish(AttemptOutcome::failed, errno);
    }
    if (ready == 0) continue;  // the deadline check above decides
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &so_error, &len) < 0) return finish(AttemptOutcome::failed, errno);
    if (so_error != 0) return finish(AttemptOutcome::failed, so_error);
    return finish(AttemptOutcome::connected, 0);
  }
}

}  // namespace

bool wait_until_reachable(const std::string& host, const ReachOptions& options) {
  for (unsigned cycle = 1;; ++cycle) {
    CycleReport report;
    report.cycle = cycle;
    std::vector<Address> addresses = resolve(host, options.port, report.resolve_error);
    report.outcome = addresses.empty() ? CycleOutcome::resolve_failed : CycleOutcome::all_failed;
    for (const Address& address : addresses) {
      report.attempts.push_back(try_connect(address, options.connect_timeout));
      if (report.attempts.back().outcome == AttemptOutcome::connected) {
        report.outcome = CycleOutcome::connected;
        break;
      }
    }
    const bool go_on = !options.on_cycle || options.on_cycle(report);
    if (report.outcome == CycleOutcome::connected) return true;
    if (!go_on) return false;
    std::this_thread::sleep_for(options.pause);
  }
}

}  // namespace telva
