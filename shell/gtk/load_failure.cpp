#include "shell/gtk/load_failure.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace shell {

LoadFailureKind classify_load_error(const GError* error) {
  if (!error) return LoadFailureKind::other;
  if (error->domain == G_RESOLVER_ERROR) return LoadFailureKind::network;
  if (error->domain == G_TLS_ERROR) {
    switch (error->code) {
      // The connection broke off during the handshake ("Peer failed to
      // perform TLS handshake" is NOT_TLS in the TLS backends), or the peer
      // closed it without a proper end: nothing about the certificate.
      case G_TLS_ERROR_NOT_TLS:
      case G_TLS_ERROR_EOF:
        return LoadFailureKind::network;
      default:
        return LoadFailureKind::tls;
    }
  }
  // Stopped by the program or the page, replaced by another navigation, or
  // a response that became a download: the engine shows nothing for these.
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
    return LoadFailureKind::aborted;
  if (error->domain == WEBKIT_POLICY_ERROR &&
      error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
    return LoadFailureKind::aborted;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_CONNECTION_CLOSED:  // also a broken pipe or a reset
      case G_IO_ERROR_NOT_CONNECTED:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_HOST_NOT_FOUND:
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_PROXY_FAILED:
        return LoadFailureKind::network;
      default:
        return LoadFailureKind::other;
    }
  }
  // The engine's own transport failure, for errors it does not pass on as is.
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_TRANSPORT)
    return LoadFailureKind::network;
  return LoadFailureKind::other;
}

}  // namespace shell
