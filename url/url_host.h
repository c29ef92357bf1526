#pragma once
// The host parser of the URL Standard: domains (through UTS #46), IPv4, IPv6
// and opaque hosts. Used by the URL parser only.

#include <string>
#include <string_view>

#include "url/result.h"

namespace url::detail {

// Parses `input` as a host and appends its serialisation to `out`. `opaque`
// is true for URLs of non-special schemes. On failure `out` may hold a partial
// result; the caller drops it.
Result<> parse_host(std::string_view input, bool opaque, std::string& out);

}  // namespace url::detail
