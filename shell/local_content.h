#pragma once
// Where the shell serves the embedded asset table. Both names are chosen so
// that no network server can ever answer for them: the host lies under the
// reserved ".invalid" domain and the scheme is the shell's own.

#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view local_content_scheme = "telva";
inline constexpr std::string_view local_content_host = "app.invalid";

// "telva://app.invalid/" + path
inline std::string local_content_url(std::string_view path) {
  std::string url;
  url.reserve(local_content_scheme.size() + 3 + local_content_host.size() + 1 + path.size());
  url.append(local_content_scheme).append("://").append(local_content_host).append("/");
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  url.append(path);
  return url;
}

}  // namespace shell
