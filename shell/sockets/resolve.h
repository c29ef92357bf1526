#pragma once
// Address conversion, name resolution and the end of a connect for the
// backends whose sockets
// follow the Berkeley API (POSIX, Winsock). The including file brings its
// platform's socket headers first; nothing else includes this.

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "shell/net.h"

namespace shell::net::sockets {

inline std::optional<Endpoint> from_sockaddr(const sockaddr* sa, std::size_t length) {
  Endpoint e;
  char text[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(sa);
    std::memcpy(e.ip.data(), &v4->sin_addr, 4);
    e.port = ntohs(v4->sin_port);
    if (!::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return std::nullopt;
  } else if (sa->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(sa);
    e.v6 = true;
    std::memcpy(e.ip.data(), &v6->sin6_addr, 16);
    e.scope_id = v6->sin6_scope_id;
    e.port = ntohs(v6->sin6_port);
    if (!::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  e.text = text;
  return e;
}

inline socklen_t to_sockaddr(const Endpoint& e, sockaddr_storage& storage) {
  storage = {};
  if (e.v6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    std::memcpy(&v6->sin6_addr, e.ip.data(), 16);
    v6->sin6_scope_id = e.scope_id;
    v6->sin6_port = htons(e.port);
    return sizeof *v6;
  }
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  v4->sin_family = AF_INET;
  std::memcpy(&v4->sin_addr, e.ip.data(), 4);
  v4->sin_port = htons(e.port);
  return sizeof *v4;
}

// A host written as an address needs no resolver. URL hosts wrap IPv6
// literals in brackets, which the resolver would not accept anyway.
inline std::optional<Endpoint> literal_endpoint(std::string text, uint16_t port) {
  sockaddr_in v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    return from_sockaddr(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
  }
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    return from_sockaddr(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  }
  return std::nullopt;
}

inline Resolution resolve_host(const std::string& host, uint16_t port) {
  Resolution r;
  if (auto literal = literal_endpoint(host, port)) {
    r.endpoints.push_back(std::move(*literal));
    return r;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* raw = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &raw);
  auto release = [](addrinfo* list) { ::freeaddrinfo(list); };
  std::unique_ptr<addrinfo, decltype(release)> list(raw, release);
  if (rc != 0) {
    r.error = rc;
    return r;
  }
  for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    if (auto e = from_sockaddr(ai->ai_addr, ai->ai_addrlen)) r.endpoints.push_back(std::move(*e));
  }
  return r;
}

// Completes a connect that is under way: waits until the socket can be
// written, then takes the connect's own outcome from the socket.
template <class Socket, class WaitWritable, class LastError>
IoResult finish_connect(Socket s, WaitWritable wait_writable, LastError last_error) {
  if (IoResult w = wait_writable(); w.status != IoStatus::ok) return w;
  int so_error = 0;
  socklen_t len = sizeof so_error;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len) != 0)
    so_error = last_error();
  if (so_error != 0) return {IoStatus::failed, so_error};
  return {};
}

}  // namespace shell::net::sockets
