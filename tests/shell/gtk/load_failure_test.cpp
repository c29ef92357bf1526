/*
 * Checks how classify_load_error sorts the errors of GLib and WebKitGTK into the kinds of load
 * failure the rest of the program acts on. A table pairs error domains and codes with the kind
 * wanted; each entry is made into a real GError, classified and freed. The kind has consequences:
 * reconnect_on_failure takes over network failures of the service's pages, but not tls or other
 * ones.
 */
#include "shell/gtk/load_failure.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace shell {
namespace {

TEST(LoadFailure, EngineErrorsByKind) {
  using K = LoadFailureKind;
  struct Case {
    const char* name;
    // A code means something only within its domain, as the same number can stand for different
    // errors in two domains.
    GQuark domain;
    int code;
    K want;
  };
  // The domain alone doesn't settle the kind: a TLS connection broken off counts as network, a
  // refused certificate or handshake as tls.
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
    // An expectation rather than an assertion, so that a mismatch still reaches the g_error_free
    // below.
    EXPECT_EQ(classify_load_error(error), c.want) << c.name;
    g_error_free(error);
  }
  // A missing error is accepted and counts as other.
  EXPECT_EQ(classify_load_error(nullptr), K::other);
}

}  // namespace
}  // namespace shell
