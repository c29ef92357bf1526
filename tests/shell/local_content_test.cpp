// What a request to the local-content origin gets, on both backends: the
// asset at its path exactly as stored, or 404, whatever else it asks for,
// with the headers the security settings name.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/context.h"
#include "shell/local_content.h"

namespace {

constexpr std::string_view page = "<!doctype html><p>x";
constexpr std::string_view style = "p{}";

std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(LocalContent, AnswersFromTheAssetTableOrWith404) {
  const shell::Asset assets[] = {
      {"/index.html", bytes(page), page.size(), shell::AssetEncoding::identity},
      {"/a/style.css", bytes(style), style.size(), shell::AssetEncoding::identity},
  };
  const shell::AssetTable table(assets);
  struct Case {
    std::string uri;
    int status;
    std::string_view mime;
    std::string_view body;
  };
  const Case cases[] = {
      {"telva://app.invalid/index.html", 200, "text/html", page},
      {"http://app.invalid/index.html", 200, "text/html", page},  // the Windows engine's scheme
      {"telva://app.invalid/index.html?v=2#top", 200, "text/html", page},
      {"telva://app.invalid/a/style.css", 200, "text/css", style},
      {"telva://app.invalid/a/../index.html", 200, "text/html", page},
      {"telva://app.invalid/", 404, "text/plain", "Not Found"},
      {"telva://app.invalid/missing.html", 404, "text/plain", "Not Found"},
      {"telva://app.invalid/INDEX.html", 404, "text/plain", "Not Found"},
      {"telva://app.invalid/%69ndex.html", 404, "text/plain", "Not Found"},
      {"https://service.test/index.html", 404, "text/plain", "Not Found"},
      {"telva://app.invalid.evil.test/index.html", 404, "text/plain", "Not Found"},
      {"not a url", 404, "text/plain", "Not Found"},
  };
  for (const Case& c : cases) {
    const shell::LocalContentResponse r = shell::local_content_response(table, {}, c.uri);
    EXPECT_EQ(r.status, c.status) << c.uri;
    EXPECT_EQ(r.reason, c.status == 200 ? "OK" : "Not Found") << c.uri;
    EXPECT_EQ(r.mime_type, c.mime) << c.uri;
    EXPECT_EQ(r.body, c.body) << c.uri;
    EXPECT_TRUE(r.headers.empty()) << c.uri;  // the defaults add none
  }
}

// The security settings' headers go on every answer, the 404 too: the policy
// first, then the extra headers by name.
TEST(LocalContent, CarriesThePolicyAndTheExtraHeaders) {
  const shell::Asset assets[] = {
      {"/index.html", bytes(page), page.size(), shell::AssetEncoding::identity}};
  const shell::AssetTable table(assets);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    shell::SecuritySettings security;
    Headers want;
  };
  shell::SecuritySettings policy;
  policy.csp = "default-src 'self'";
  shell::SecuritySettings extra;
  extra.local_content_headers = {{"X-Frame-Options", "DENY"},
                                 {"Cross-Origin-Opener-Policy", "same-origin"}};
  shell::SecuritySettings both = extra;
  both.csp = policy.csp;
  shell::SecuritySettings unrelated;  // settings that are no headers
  unrelated.freeze_prototype = true;
  const Case cases[] = {
      {"the defaults", {}, {}},
      {"other settings", unrelated, {}},
      {"a policy", policy, {{"Content-Security-Policy", "default-src 'self'"}}},
      {"extra headers",
       extra,
       {{"Cross-Origin-Opener-Policy", "same-origin"}, {"X-Frame-Options", "DENY"}}},
      {"both",
       both,
       {{"Content-Security-Policy", "default-src 'self'"},
        {"Cross-Origin-Opener-Policy", "same-origin"},
        {"X-Frame-Options", "DENY"}}},
  };
  for (const Case& c : cases) {
    for (const char* uri : {"telva://app.invalid/index.html", "telva://app.invalid/missing"}) {
      const shell::LocalContentResponse r = shell::local_content_response(table, c.security, uri);
      EXPECT_EQ(r.headers, c.want) << c.name << ": " << uri;
      EXPECT_EQ(r.status, std::string_view(uri).ends_with("index.html") ? 200 : 404) << uri;
    }
  }
}

}  // namespace
