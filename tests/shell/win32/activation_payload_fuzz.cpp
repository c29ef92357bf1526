// libFuzzer target: any bytes another process sends as an activation
// message decode without failing, into valid UTF-8 without "|" or NUL in a
// piece, and what decodes encodes back to the same payload.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "shell/win32/activation_payload.h"
#include "shell/win32/utf16.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& piece) {
  std::fprintf(stderr, "%s: [%s]\n", what, piece.c_str());
  std::abort();
}

void check_piece(const std::string& piece) {
  if (piece.find('|') != std::string::npos) fail("a piece holds the separator", piece);
  if (piece.find('\0') != std::string::npos) fail("a piece holds NUL", piece);
  if (shell::repair_utf8(piece) != piece) fail("a piece is not valid UTF-8", piece);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const shell::ActivationPayload payload =
      shell::decode_activation_payload(std::span<const uint8_t>(data, size));
  check_piece(payload.cwd);
  std::vector<std::u16string> args;
  for (const std::string& a : payload.args) {
    check_piece(a);
    args.push_back(shell::utf8_to_utf16(a));
  }
  // A payload names the program at least: with no argument at all, encoding
  // gives the "|" that decodes to one empty argument.
  if (payload.args.empty()) return 0;
  const std::string again =
      shell::encode_activation_payload(shell::utf8_to_utf16(payload.cwd), args);
  const auto* bytes = reinterpret_cast<const uint8_t*>(again.data());
  if (shell::decode_activation_payload(std::span<const uint8_t>(bytes, again.size())) != payload)
    fail("the payload does not survive encoding again", again);
  return 0;
}
