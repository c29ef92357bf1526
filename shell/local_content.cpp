#include "shell/local_content.h"

#include "shell/context.h"
#include "shell/url.h"

namespace shell {

LocalContentResponse local_content_response(const AssetTable& assets, std::string_view uri) {
  auto url = Url::parse(uri);
  if (url && url->host() == local_content_host) {
    std::string path(url->pathname());
    if (auto body = assets.get(path))
      return {200, "OK", local_content_mime_type(path), std::move(*body)};
  }
  return {404, "Not Found", "text/plain", "Not Found"};
}

}  // namespace shell
