/*
 * XORs a host with a key byte chosen by position, in either direction, and widens decoded bytes to
 * UTF-8.
 */
#include "src/service_address.h"

#include "src/host_key.h"

namespace telva {

std::string decode_service_host(std::span<const uint8_t> record) {
  std::string host;
  host.reserve(record.size());
  for (std::size_t i = 0; i < record.size(); ++i) {
    const uint8_t c = record[i] ^ host_key(i);
    if (c < 0x80) {
      host.push_back(static_cast<char>(c));
    } else {
      // From 0x80 up a character takes two bytes: 0xFC becomes 0xC3 0xBC.
      host.push_back(static_cast<char>(0xC0 | (c >> 6)));
      host.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return host;
}

std::string scramble_host(std::string_view latin1) {
  std::string record(latin1.size(), '\0');
  for (std::size_t i = 0; i < latin1.size(); ++i)
    record[i] = static_cast<char>(static_cast<uint8_t>(latin1[i]) ^ host_key(i));
  return record;
}

// Nothing is escaped here; a malformed host shows in the result.
url::Result<shell::Url> make_service_url(const std::string& host) {
  return shell::Url::parse("https://" + host + "/");
}

}  // namespace telva
