/*
 * Turns the system's proxy answer into the list of places to probe, and holds the small part of
 * HTTP needed to ask a proxy for a tunnel. probe_targets runs each proxy URI through target_of and
 * the scheme table; connect_request writes the question, parse_connect_reply reads the answer from
 * a growing buffer, and proxy_lets_through judges its status. The code does no network traffic and
 * keeps no state between calls.
 */
#include "src/probe_route.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "shell/url.h"

namespace telva {
namespace {

struct Scheme {
  std::string_view name;
  Route route;
  // Used when the URI names no port. The 0 of the direct row is not read, because target_of
  // returns the service's own port for that route first.
  uint16_t default_port;
};

// GIO's proxy types; socks4 and socks4a differ only in who resolves names.
constexpr Scheme schemes[] = {
    {"direct", Route::direct, 0},         {"http", Route::http_proxy, 80},
    {"https", Route::https_proxy, 443},   {"socks", Route::socks_proxy, 1080},
    {"socks4", Route::socks_proxy, 1080}, {"socks4a", Route::socks_proxy, 1080},
    {"socks5", Route::socks_proxy, 1080},
};

// Gives nothing for a URI that does not parse, has a scheme outside the table, or lacks a host or
// a usable port; probe_targets then skips that entry and goes on.
std::optional<ProbeTarget> target_of(std::string_view uri, std::string_view service_host,
                                     uint16_t service_port) {
  auto url = shell::Url::parse(uri);
  if (!url) return std::nullopt;
  const auto scheme = std::find_if(std::begin(schemes), std::end(schemes),
                                   [&](const Scheme& s) { return s.name == url->scheme(); });
  if (scheme == std::end(schemes)) return std::nullopt;
  if (scheme->route == Route::direct)
    return ProbeTarget{Route::direct, std::string(service_host), service_port};
  const std::string_view host = url->hostname();
  if (host.empty()) return std::nullopt;
  // An http entry that names port 3128 ends up with 3128; one that names no port keeps 80.
  uint16_t port = scheme->default_port;
  if (const std::string_view text = url->port(); !text.empty()) {
    // The URL parser has already refused ports above 65535.
    std::from_chars(text.data(), text.data() + text.size(), port);
  }
  if (port == 0) return std::nullopt;
  return ProbeTarget{scheme->route, std::string(host), port};
}

}  // namespace

std::vector<ProbeTarget> probe_targets(const shell::net::ProxyAnswer& answer,
                                       std::string_view service_host, uint16_t service_port) {
  std::vector<ProbeTarget> targets;
  if (answer.answered) {
    for (const std::string& uri : answer.uris) {
      auto target = target_of(uri, service_host, service_port);
      // One proxy is often named once per protocol version; one probe is enough.
      if (target && std::find(targets.begin(), targets.end(), *target) == targets.end())
        targets.push_back(std::move(*target));
    }
  }
  // The list is never empty, so the caller has at least one target to try in each cycle.
  if (targets.empty()) targets.push_back({Route::direct, std::string(service_host), service_port});
  return targets;
}

std::string connect_request(std::string_view service_host, uint16_t service_port) {
  std::string authority;
  // A colon inside the host can only be part of an IPv6 address here, and it needs brackets to
  // keep it apart from the port: ::1 with port 443 becomes [::1]:443, while a host already in
  // brackets is left alone.
  const bool bare_ipv6 =
      service_host.find(':') != std::string_view::npos && !service_host.starts_with('[');
  if (bare_ipv6) authority += '[';
  authority += service_host;
  if (bare_ipv6) authority += ']';
  authority += ':' + std::to_string(service_port);
  return "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
}

ConnectReply parse_connect_reply(std::string_view received) {
  // "HTTP/1.1 200 Connection established": the version, a space, three
  // digits, then a space or the end of the line.
  constexpr std::string_view prefix = "HTTP/1.";
  const std::size_t end = received.find('\n');
  std::string_view line = received.substr(0, end);
  // Compares only as much as has arrived: "HTT" still fits and is incomplete, while "SSH" is
  // malformed at once, without waiting for a line end that may never come.
  const std::size_t known = std::min(line.size(), prefix.size());
  // Anything else than an HTTP answer is known to be wrong from its start.
  if (line.substr(0, known) != prefix.substr(0, known)) return {ConnectReply::State::malformed};
  if (end == std::string_view::npos) return {ConnectReply::State::incomplete};
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The length test comes first because it guards the fixed positions after it. In "HTTP/1.1 200"
  // the minor version is at 7, the space at 8 and the status at 9 to 11; "HTTP/1.1 2000" fails on
  // position 12.
  if (line.size() < 12 || !digit(line[7]) || line[8] != ' ' || !digit(line[9]) ||
      !digit(line[10]) || !digit(line[11]) || (line.size() > 12 && line[12] != ' '))
    return {ConnectReply::State::malformed};
  return {ConnectReply::State::complete,
          (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0')};
}

bool proxy_lets_through(int status) {
  return (status >= 200 && status <= 299) || status == 407;
}

}  // namespace telva
