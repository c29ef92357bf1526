#pragma once
// Which way the probe goes: straight to the service host, or to the proxy
// that the system names for the service URL, as the web engine would.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/net.h"

namespace telva {

enum class Route { direct, http_proxy, https_proxy, socks_proxy };

struct ProbeTarget {
  Route route = Route::direct;
  std::string host;  // the service host for a direct route, else the proxy's
  uint16_t port = 0;
  friend bool operator==(const ProbeTarget&, const ProbeTarget&) = default;
};

// The targets to try in order, one for each usable entry of the system's
// answer. A failed look-up, or an answer with no entry this probe
// understands (an auto-config script that could not be run, for one), gives
// the direct route. Credentials in a proxy URI are dropped.
std::vector<ProbeTarget> probe_targets(const shell::net::ProxyAnswer& answer,
                                       std::string_view service_host, uint16_t service_port);

// The request that asks an HTTP proxy for a tunnel to the service. It names
// the host and port only: no credentials, nothing of the page.
std::string connect_request(std::string_view service_host, uint16_t service_port);

struct ConnectReply {
  enum class State { incomplete, complete, malformed };
  State state = State::incomplete;
  int status = 0;  // when complete
};

// Reads the status line of a proxy's answer from what has arrived so far.
ConnectReply parse_connect_reply(std::string_view received);

// The proxy's status says the service can be reached through it: a tunnel
// (2xx), or a demand for credentials (407), which the web engine takes up
// with the user; the probe cannot look past it.
bool proxy_lets_through(int status);

}  // namespace telva
