// The network operations on Linux: POSIX sockets and GIO's proxy resolver,
// which is the one the web engine's network stack asks.

#include "shell/net.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "shell/sockets/resolve.h"

namespace shell::net {

struct ConnectionAccess {
  static Connection adopt(int fd) {
    Connection c;
    c.handle_ = fd;
    return c;
  }
  static int fd(const Connection& c) { return static_cast<int>(c.handle_); }
};

namespace {

int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// Waits until `fd` is ready for `events` or the deadline passes; signals
// neither shorten nor end the wait.
IoResult wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const int left = millis_until(deadline);
    if (left == 0) return {IoStatus::timed_out, ETIMEDOUT};
    pollfd pfd{fd, events, 0};
    const int ready = ::poll(&pfd, 1, left);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {IoStatus::failed, errno};
    }
    if (ready > 0) return {};
    // Nothing yet: the deadline check above decides.
  }
}

}  // namespace

Resolution resolve(const std::string& host, uint16_t port) {
  return sockets::resolve_host(host, port);
}

// Linux closes the descriptor even when close() reports EINTR, so no retry.
Connection::~Connection() {
  if (handle_ != invalid) ::close(static_cast<int>(handle_));
}

IoResult Connection::send_all(std::string_view data, Clock::time_point deadline) {
  const int fd = ConnectionAccess::fd(*this);
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {IoStatus::failed, errno};
    if (IoResult w = wait_ready(fd, POLLOUT, deadline); w.status != IoStatus::ok) return w;
  }
  return {};
}

IoResult Connection::receive(std::string& out, std::size_t max, Clock::time_point deadline) {
  const int fd = ConnectionAccess::fd(*this);
  for (;;) {
    if (IoResult w = wait_ready(fd, POLLIN, deadline); w.status != IoStatus::ok) return w;
    const std::size_t before = out.size();
    out.resize(before + max);
    const ssize_t n = ::recv(fd, out.data() + before, max, 0);
    out.resize(before + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n >= 0) return {};
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return {IoStatus::failed, errno};
  }
}

ConnectResult connect(const Endpoint& endpoint, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  sockaddr_storage storage;
  const socklen_t length = sockets::to_sockaddr(endpoint, storage);
  ConnectResult r;
  const int fd =
      ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    r.result = {IoStatus::failed, errno};
    return r;
  }
  Connection conn = ConnectionAccess::adopt(fd);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    // An interrupted connect goes on in the background, like one in progress.
    if (errno != EINPROGRESS && errno != EINTR) {
      r.result = {IoStatus::failed, errno};
      return r;
    }
    r.result = sockets::finish_connect(
        fd, [&] { return wait_ready(fd, POLLOUT, deadline); }, [] { return errno; });
    if (r.result.status != IoStatus::ok) return r;
  }
  r.connection = std::move(conn);
  return r;
}

// ---------------------------------------------------------------- proxy

namespace {

// One look-up's answer, shared between the waiting thread and GIO's callback,
// which may come after the waiter gave up.
struct PendingLookup {
  std::string url;
  bool done = false;
  ProxyAnswer answer;
};

}  // namespace

struct ProxyResolver::Impl {
  // A look-up still running keeps its own references; its answer is dropped
  // with this.
  std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> context{g_main_context_new(),
                                                                         &g_main_context_unref};
  std::shared_ptr<PendingLookup> pending;
};

ProxyResolver::ProxyResolver() : impl_(std::make_unique<Impl>()) {}
ProxyResolver::~ProxyResolver() = default;

ProxyAnswer ProxyResolver::lookup(const std::string& url, std::chrono::milliseconds timeout) {
  // Made outside this thread's context, so that the resolver's watches on
  // the desktop's settings stay with the main loop, which runs all the time.
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  // GIO hands the answer to the context that is the thread's default when
  // the look-up starts; this one is iterated only here, so nothing else of
  // the process runs on this thread meanwhile.
  g_main_context_push_thread_default(impl_->context.get());
  if (!impl_->pending || impl_->pending->url != url) {
    impl_->pending = std::make_shared<PendingLookup>();
    impl_->pending->url = url;
    g_proxy_resolver_lookup_async(
        resolver, url.c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<PendingLookup>> holder(
              static_cast<std::shared_ptr<PendingLookup>*>(data));
          PendingLookup& p = **holder;
          g_autoptr(GError) error = nullptr;
          g_auto(GStrv) uris =
              g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, &error);
          if (uris) {
            p.answer.answered = true;
            for (gchar** u = uris; *u; ++u) p.answer.uris.emplace_back(*u);
          } else {
            p.answer.error = error ? error->message : "no answer";
          }
          p.done = true;
        },
        new std::shared_ptr<PendingLookup>(impl_->pending));
  }

  bool expired = false;
  g_autoptr(GSource) timer =
      g_timeout_source_new(static_cast<guint>(std::max<long long>(0, timeout.count())));
  g_source_set_callback(
      timer,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  g_source_attach(timer, impl_->context.get());
  while (!impl_->pending->done && !expired) g_main_context_iteration(impl_->context.get(), TRUE);
  g_source_destroy(timer);
  g_main_context_pop_thread_default(impl_->context.get());

  if (!impl_->pending->done) return {false, {}, "the proxy look-up did not finish in time"};
  ProxyAnswer answer = std::move(impl_->pending->answer);
  impl_->pending.reset();
  return answer;
}

}  // namespace shell::net
