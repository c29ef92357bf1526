#pragma once
// A URL parsed by the WHATWG URL Standard. Failures are values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/result.h"

namespace url {

class Url {
 public:
  // Parses `input`, relative to `base` when one is given.
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  static Result<Url> parse(std::string_view input, std::string_view base);

  // The full serialisation.
  const std::string& href() const { return href_; }
  // Lower case, without the trailing ':'.
  std::string_view scheme() const;
  // The host exactly as the URL serialises it; absent when the URL has none
  // (an empty host, as in "file:///x", is present and empty).
  std::optional<std::string_view> host() const;
  // The ASCII serialisation of the origin; "null" for an opaque origin.
  std::string origin() const;

  // The component getters of the URL Standard's API.
  std::string_view protocol() const;  // scheme + ":"
  std::string_view username() const;
  std::string_view password() const;
  std::string_view hostname() const;  // host without port, "" when absent
  std::string_view port() const;      // "" for the scheme's default port
  std::string_view pathname() const;
  std::string_view search() const;  // "" or "?..."
  std::string_view hash() const;    // "" or "#..."
  bool has_opaque_path() const { return opaque_path_; }

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class UrlParser;
  // Every component is a view of the one serialisation; the offsets mark
  // where each starts and ends. A component that is absent is empty.
  std::string href_;
  uint32_t scheme_end_ = 0;      // index of ':'
  uint32_t username_begin_ = 0;  // after "//" when there is a host
  uint32_t username_end_ = 0;
  uint32_t password_end_ = 0;  // == username_end_ when there is no password, else after ":password"
  uint32_t host_begin_ = 0;
  uint32_t host_end_ = 0;
  uint32_t port_end_ = 0;    // == host_end_ when there is no port, else after ":port"
  uint32_t path_begin_ = 0;  // after the "/." that keeps "//" paths from reading as a host
  uint32_t path_end_ = 0;
  uint32_t query_end_ = 0;  // == path_end_ when there is no query, else after "?query"
  bool has_host_ = false;
  bool opaque_path_ = false;
};

// Domain to ASCII (UTS #46 processing, as the URL Standard runs it). The
// input is UTF-8 and already percent-decoded.
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace url
