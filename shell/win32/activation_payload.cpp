#include "shell/win32/activation_payload.h"

#include <algorithm>

#include "shell/win32/utf16.h"

namespace shell {

namespace {

std::string_view to_view(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

SingleInstanceNames single_instance_names(std::string_view identifier) {
  const std::u16string id = utf8_to_utf16(identifier);
  return {id + u"-sim", id + u"-sic", id + u"-siw"};
}

std::string encode_activation_payload(std::u16string_view cwd,
                                      std::span<const std::u16string> args) {
  std::string payload = utf16_to_utf8(cwd);
  payload.push_back('|');
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) payload.push_back('|');
    payload += utf16_to_utf8(args[i]);
  }
  return payload;
}

ActivationPayload decode_activation_payload(std::span<const uint8_t> bytes) {
  const auto nul = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  // Without a NUL the whole span is used. Repair cannot swallow a "|" after a truncated sequence,
  // because the breaking byte is read anew.
  const std::string text = repair_utf8(to_view(bytes.first(nul - bytes.begin())));
  ActivationPayload payload;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::size_t bar = text.find('|', start);
    // "a|x||" gives the directory "a" and the arguments "x", "" and "". Empty input gives an empty
    // directory and no arguments.
    std::string piece = text.substr(start, bar == std::string::npos ? bar : bar - start);
    if (first)
      payload.cwd = std::move(piece);
    else
      payload.args.push_back(std::move(piece));
    first = false;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return payload;
}

}  // namespace shell
