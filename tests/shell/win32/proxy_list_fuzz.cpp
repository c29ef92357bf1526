// libFuzzer target: any proxy list, bypass list and host (separated by NUL
// bytes) give at least one route, each an address with a scheme and
// without the lists' separators.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/win32/windows_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? input.find('\0', start) : std::string_view::npos;
    parts[i] = start <= input.size()
                   ? input.substr(start, end == std::string_view::npos ? end : end - start)
                   : "";
    start = end == std::string_view::npos ? input.size() + 1 : end + 1;
  }
  const std::vector<std::string> routes = shell::windows_proxy_uris(parts[0], parts[1], parts[2]);
  if (routes.empty()) {
    std::fprintf(stderr, "no route\n");
    std::abort();
  }
  for (const std::string& r : routes) {
    // An entry that names its own scheme is passed on as written; the
    // probe's route parser judges it.
    if (r.find("://") == std::string::npos || r.find_first_of(" \t;") != std::string::npos) {
      std::fprintf(stderr, "an odd route: [%s]\n", r.c_str());
      std::abort();
    }
  }
  return 0;
}
