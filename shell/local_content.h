#pragma once
// Where the shell serves the embedded asset table. Both names are chosen so
// that no network server can ever answer for them: the host lies under the
// reserved ".invalid" domain and the scheme is the shell's own.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

class AssetTable;
struct SecuritySettings;

inline constexpr std::string_view local_content_scheme = "telva";
inline constexpr std::string_view local_content_host = "app.invalid";

// The scheme local pages are loaded under: the backend's, since an engine
// may let a program answer requests only for some schemes. Each backend
// defines it (its app.cpp).
extern const std::string_view local_content_page_scheme;

// local_content_page_scheme + "://app.invalid/" + path
inline std::string local_content_url(std::string_view path) {
  std::string url;
  url.reserve(local_content_page_scheme.size() + 3 + local_content_host.size() + 1 + path.size());
  url.append(local_content_page_scheme).append("://").append(local_content_host).append("/");
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  url.append(path);
  return url;
}

// The media type a local file is served with, by its name.
inline std::string_view local_content_mime_type(std::string_view path) {
  auto ends_with = [&](std::string_view s) { return path.ends_with(s); };
  if (ends_with(".html") || ends_with(".htm")) return "text/html";
  if (ends_with(".css")) return "text/css";
  if (ends_with(".js")) return "text/javascript";
  if (ends_with(".svg")) return "image/svg+xml";
  if (ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

// What a request for `uri` gets: the asset at its path exactly as stored,
// or 404 for anything else, so that no request to the local-content host
// ever reaches the network. Its headers beside the media type are the ones
// the security settings name, on every answer: the content security policy
// first, then the extra headers in the order of their names. The defaults
// add none.
struct LocalContentResponse {
  int status;
  std::string_view reason;
  std::string_view mime_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};
LocalContentResponse local_content_response(const AssetTable& assets,
                                            const SecuritySettings& security, std::string_view uri);

}  // namespace shell
