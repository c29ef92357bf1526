// libFuzzer target: parsing never crashes, every failure has a reason, and a
// URL's serialisation parses back to the same URL, component by component.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

using url::Url;

// Turns each fuzzer input into one or two parses: the whole input without a base, then the rest
// after its first byte against a base which that byte selects. check() parses the result's
// serialisation again and same_components() compares the two URLs. A broken rule ends in fail(),
// whose abort is what libFuzzer records as a finding.
[[noreturn]] void fail(const char* what, std::string_view input, std::string_view a,
                       std::string_view b) {
  // The views need not end in a NUL, so each is printed with its length.
  std::fprintf(stderr, "%s\n  input: %.*s\n  first: %.*s\n  again: %.*s\n", what,
               static_cast<int>(input.size()), input.data(), static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

void same_components(std::string_view input, const Url& a, const Url& b) {
  const std::pair<const char*, std::string_view (Url::*)() const> getters[] = {
      {"protocol", &Url::protocol}, {"username", &Url::username}, {"password", &Url::password},
      {"hostname", &Url::hostname}, {"port", &Url::port},         {"pathname", &Url::pathname},
      {"search", &Url::search},     {"hash", &Url::hash},         {"scheme", &Url::scheme},
  };
  // Once the hrefs are equal, a difference found below lies in how the string is divided into
  // parts.
  if (a.href() != b.href()) fail("href changed on reparsing", input, a.href(), b.href());
  for (const auto& [name, getter] : getters) {
    if ((a.*getter)() != (b.*getter)()) fail(name, input, (a.*getter)(), (b.*getter)());
  }
  if (a.host() != b.host()) fail("host presence", input, a.href(), b.href());
  if (a.has_opaque_path() != b.has_opaque_path()) fail("opaque path", input, a.href(), b.href());
  if (a.origin() != b.origin()) fail("origin", input, a.origin(), b.origin());
}

void check(std::string_view input, const Url* base) {
  auto first = Url::parse(input, base);
  if (!first) {
    if (first.error().message.empty()) fail("failure without a reason", input, "", "");
    return;
  }
  // The serialisation is absolute, so it needs no base.
  auto again = Url::parse(first->href());
  if (!again) fail("serialisation does not parse", input, first->href(), again.error().message);
  same_components(input, *first, *again);
}

const Url& base_number(unsigned i) {
  // Parsed once; the array is static, so the pointer stays valid after the lambda returns.
  static const Url* bases = [] {
    static Url storage[4];
    const char* texts[] = {"https://user:pw@example.com:8080/a/b/c?q#f", "file:///C:/dir/file",
                           "sc://host/a/b", "sc:opaque?q"};
    for (int k = 0; k < 4; ++k) {
      auto r = Url::parse(texts[k]);
      if (!r) std::abort();
      storage[k] = *r;
    }
    return storage;
  }();
  return bases[i % 4];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // libFuzzer's buffer is exactly `size` bytes, so AddressSanitizer sees
  // any read past the end.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(input, nullptr);
  // The selector byte is left out of the parsed text, and the view still ends exactly at the
  // buffer's end.
  if (size > 0) check(input.substr(1), &base_number(data[0]));
  return 0;
}
