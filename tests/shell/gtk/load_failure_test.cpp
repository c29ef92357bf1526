#include "shell/gtk/load_failure.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/error_page.h"

namespace shell {
namespace {

TEST(LoadFailure, EngineErrorsByKind) {
  using K = LoadFailureKind;
  struct Case {
    const char* name;
    GQuark domain;
    int code;
    K want;
  };
  const Case cases[] = {
      {"name not found", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, K::network},
      {"resolver failed", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, K::network},
      {"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, K::network},
      {"reset or closed", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, K::network},
      {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, K::network},
      {"network unreachable", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, K::network},
      {"host unreachable", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, K::network},
      {"proxy failed", G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, K::network},
      {"engine transport", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, K::network},
      {"handshake broken off", G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, K::network},
      {"closed without a TLS end", G_TLS_ERROR, G_TLS_ERROR_EOF, K::network},
      {"certificate refused", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, K::tls},
      {"handshake refused", G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, K::tls},
      {"cancelled", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, K::aborted},
      {"became a download", WEBKIT_POLICY_ERROR,
       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, K::aborted},
      {"unknown scheme", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, K::other},
      {"file missing", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, K::other},
      {"cannot show", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, K::other},
      {"other I/O", G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, K::other},
  };
  for (const Case& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, c.name);
    EXPECT_EQ(classify_load_error(error), c.want) << c.name;
    g_error_free(error);
  }
  EXPECT_EQ(classify_load_error(nullptr), K::other);
}

TEST(ErrorPage, TextStandsOutFromTheBackground) {
  struct Case {
    Rgba background;
    const char* text;
  };
  const Case cases[] = {
      {{10, 10, 10, 255}, "#ffffff"},    {{0, 0, 0, 255}, "#ffffff"},
      {{255, 255, 255, 255}, "#000000"}, {{240, 240, 200, 255}, "#000000"},
      {{0, 0, 160, 255}, "#ffffff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readable_text_colour(c.background), c.text);
    const std::string page = error_page_html("x", c.background);
    EXPECT_NE(page.find(std::string("color:") + c.text), std::string::npos) << page;
  }
  const std::string page = error_page_html("x", {10, 10, 10, 255});
  EXPECT_NE(page.find("background:#0a0a0a"), std::string::npos) << page;
}

TEST(ErrorPage, MessageIsText) {
  // The message names addresses from outside: never markup.
  const std::string page =
      error_page_html("Could not connect: <script>alert(1)</script> & \"'", {10, 10, 10, 255});
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("Could not connect: &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;&#39;"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("F5"), std::string::npos);
}

TEST(ErrorPage, SaysWhetherTheWindowTriesAgainByItself) {
  const std::string once = error_page_html("x", {10, 10, 10, 255});
  const std::string retrying = error_page_html("x", {10, 10, 10, 255}, true);
  EXPECT_NE(once.find("Нажмите F5, чтобы попробовать снова."), std::string::npos) << once;
  EXPECT_EQ(once.find("автоматически"), std::string::npos) << once;
  EXPECT_NE(retrying.find("Попытка повторится автоматически."), std::string::npos) << retrying;
  EXPECT_NE(retrying.find("F5"), std::string::npos) << retrying;
}

}  // namespace
}  // namespace shell
