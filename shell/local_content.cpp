#include "shell/local_content.h"

#include "shell/context.h"
#include "shell/url.h"

namespace shell {

LocalContentResponse local_content_response(const AssetTable& assets,
                                            const SecuritySettings& security,
                                            std::string_view uri) {
  LocalContentResponse answer{404, "Not Found", "text/plain", "Not Found", {}};
  auto url = Url::parse(uri);
  if (url && url->host() == local_content_host) {
    std::string path(url->pathname());
    if (auto body = assets.get(path))
      answer = {200, "OK", local_content_mime_type(path), std::move(*body), {}};
  }
  // check_context() has refused names and values that a response cannot carry.
  if (security.csp) answer.headers.emplace_back("Content-Security-Policy", *security.csp);
  for (const auto& header : security.local_content_headers) answer.headers.push_back(header);
  return answer;
}

}  // namespace shell
