#pragma once
// Where the service lives: its host, compiled in scrambled, and the URL the
// window is sent to.

#include <cstdint>
#include <span>
#include <string>

#include "shell/url.h"

namespace telva {

// The scrambled record this program was built with.
std::span<const uint8_t> service_host_record();

// Reads each record byte as one ISO-8859-1 character, unscrambled, into
// UTF-8 text. Cannot fail.
std::string decode_service_host(std::span<const uint8_t> record);
inline std::string decode_service_host() {
  return decode_service_host(service_host_record());
}

// The inverse, for the build-time generator and for tests.
std::string scramble_host(std::string_view latin1);

// "https://" + host + "/", parsed.
url::Result<shell::Url> make_service_url(const std::string& host);

}  // namespace telva
