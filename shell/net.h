#pragma once
// What the wait for the service needs from the system's network: resolving a
// host, one TCP connection bounded by a time-out, and the proxy the system
// would use for a URL. Portable; a backend defines it (shell/gtk/net.cpp).

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::net {

using Clock = std::chrono::steady_clock;

// An IPv4 or IPv6 address with a port.
struct Endpoint {
  bool v6 = false;
  std::array<uint8_t, 16> ip{};  // network order; IPv4 fills the first 4
  uint32_t scope_id = 0;
  uint16_t port = 0;
  std::string text;  // numeric form, e.g. "127.0.0.1" or "::1"
};

struct Resolution {
  std::vector<Endpoint> endpoints;  // in the resolver's order
  int error = 0;                    // the resolver's own code when it failed
};

// A host written as an IPv4 or IPv6 address (the latter bracketed or not, as
// URLs write it) is used as it is; any other host goes to the system's
// resolver, asked for stream sockets.
Resolution resolve(const std::string& host, uint16_t port);

enum class IoStatus { ok, failed, timed_out };

struct IoResult {
  IoStatus status = IoStatus::ok;
  int error = 0;  // the system's error code when failed
};

// An open TCP connection, closed when destroyed.
class Connection {
 public:
  Connection() = default;
  Connection(Connection&& other) noexcept : handle_(other.handle_) { other.handle_ = invalid; }
  Connection& operator=(Connection&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool is_open() const { return handle_ != invalid; }
  IoResult send_all(std::string_view data, Clock::time_point deadline);
  // Appends what arrives, at most `max` bytes, to `out`; appends nothing at
  // the end of the stream.
  IoResult receive(std::string& out, std::size_t max, Clock::time_point deadline);

 private:
  friend struct ConnectionAccess;
  static constexpr std::intptr_t invalid = -1;
  std::intptr_t handle_ = invalid;  // the platform's socket
};

struct ConnectResult {
  IoResult result;
  Connection connection;  // open when result.status is ok
};

// One connection attempt, given up after `timeout`.
ConnectResult connect(const Endpoint& endpoint, std::chrono::milliseconds timeout);

// The system's answer for one URL: proxy URIs, most preferred first, such as
// "direct://", "http://host:3128", "socks5://host:1080".
struct ProxyAnswer {
  bool answered = false;  // false: the look-up failed or ran out of time
  std::vector<std::string> uris;
  std::string error;
};

// Asks the system's proxy configuration (desktop settings, proxy variables,
// auto-config scripts) the way the web engine does. One resolver belongs to
// one thread.
class ProxyResolver {
 public:
  ProxyResolver();
  ProxyResolver(const ProxyResolver&) = delete;
  ProxyResolver& operator=(const ProxyResolver&) = delete;
  ~ProxyResolver();

  // Waits at most `timeout`. A look-up that is still running then is not
  // started again: the next call for the same URL waits on it further. A
  // backend may keep an answer while the system's settings and network stay
  // as they were (Windows does: its automatic detection is slow).
  ProxyAnswer lookup(const std::string& url, std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell::net
