// The network operations on Windows: Winsock, and WinHTTP's view of the
// user's proxy settings, the one the web engine follows. Links ws2_32 and
// winhttp.

#include "shell/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>

#include <cstring>
#include <optional>
#include <utility>

#include "shell/sockets/resolve.h"
#include "shell/win32/holders.h"
#include "shell/win32/proxy_lookup.h"
#include "shell/win32/utf16.h"
#include "shell/win32/windows_proxy.h"

namespace shell::net {

// Connection keeps its socket as an intptr_t; the casts to and from SOCKET are made here. After
// adopt() the Connection owns the socket, and its destructor closes it.
struct ConnectionAccess {
  static Connection adopt(SOCKET s) {
    Connection c;
    c.handle_ = static_cast<std::intptr_t>(s);
    return c;
  }
  static SOCKET socket(const Connection& c) { return static_cast<SOCKET>(c.handle_); }
};

namespace {

// Winsock is started once and left to the process's end.
bool winsock_ready() {
  // The static's initialiser runs once even when several threads arrive together, and a failed
  // start is remembered as well: later calls return false without trying again.
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

enum class Wait { read, write };

// select(), not WSAPoll: WSAPoll does not report a refused connection on
// older Windows 10 releases. A failed connect shows in the except set.
IoResult wait_ready(SOCKET s, Wait what, Clock::time_point deadline) {
  // select() returning 0 only means that its own timeout ran out; the loop then measures the time
  // left afresh, and the deadline alone decides on timed_out.
  for (;;) {
    // Rounded up, so a remainder of 300 ns waits 1 microsecond instead of counting as expired.
    // With 1.5 s left, the count of 1500000 splits into tv_sec 1 and tv_usec 500000.
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return {IoStatus::timed_out, WSAETIMEDOUT};
    timeval tv;
    tv.tv_sec = static_cast<long>(left.count() / 1000000);
    tv.tv_usec = static_cast<long>(left.count() % 1000000);
    // Built anew on each pass, because select() overwrites the sets with its result.
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    const int n = ::select(0, what == Wait::read ? &ready : nullptr,
                           what == Wait::write ? &ready : nullptr, &failed, &tv);
    if (n == SOCKET_ERROR) return {IoStatus::failed, ::WSAGetLastError()};
    // The except set counts too, so ok means the socket has something to report, not that the
    // operation succeeded. The caller learns which from the socket.
    if (n > 0) return {};
  }
}

}  // namespace

// Winsock has to be started before the lookup; when it could not be, the answer has no endpoints
// and carries WSANOTINITIALISED.
Resolution resolve(const std::string& host, uint16_t port) {
  if (!winsock_ready()) return {{}, WSANOTINITIALISED};
  return sockets::resolve_host(host, port);
}

Connection::~Connection() {
  if (handle_ != invalid) ::closesocket(static_cast<SOCKET>(handle_));
}

// Sends first and waits only when the socket would block, so the deadline is looked at only then.
// On a failure or a timeout part of `data` may already have gone out, and the result does not say
// how much.
IoResult Connection::send_all(std::string_view data, Clock::time_point deadline) {
  const SOCKET s = ConnectionAccess::socket(*this);
  while (!data.empty()) {
    // send() takes an int length, so a piece is at most 1 MiB; it may accept less, and only what
    // it took is removed from `data`.
    const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
    const int n = ::send(s, data.data(), chunk, 0);
    if (n != SOCKET_ERROR) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    const int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return {IoStatus::failed, error};
    if (IoResult w = wait_ready(s, Wait::write, deadline); w.status != IoStatus::ok) return w;
  }
  return {};
}

// Appends what one successful recv() brings, at most `max` bytes and at most 1 MiB, to what `out`
// already holds. With a `max` above zero, ok with `out` unchanged means the peer has closed its
// side.
IoResult Connection::receive(std::string& out, std::size_t max, Clock::time_point deadline) {
  const SOCKET s = ConnectionAccess::socket(*this);
  for (;;) {
    if (IoResult w = wait_ready(s, Wait::read, deadline); w.status != IoStatus::ok) return w;
    const std::size_t before = out.size();
    const int want = static_cast<int>(std::min<std::size_t>(max, 1 << 20));
    out.resize(before + static_cast<std::size_t>(want));
    const int n = ::recv(s, out.data() + before, want, 0);
    // Cuts the buffer back to the bytes that arrived, or to its earlier content when none did or
    // the call failed. With 10 bytes before and 300 received, the size goes to 310.
    out.resize(before + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n != SOCKET_ERROR) return {};
    const int error = ::WSAGetLastError();
    // Readiness can be gone by the time recv() runs; the loop then waits again under the same
    // deadline.
    if (error != WSAEWOULDBLOCK) return {IoStatus::failed, error};
  }
}

ConnectResult connect(const Endpoint& endpoint, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  ConnectResult r;
  if (!winsock_ready()) {
    r.result = {IoStatus::failed, WSANOTINITIALISED};
    return r;
  }
  sockaddr_storage storage;
  const int length = sockets::to_sockaddr(endpoint, storage);
  // Not inheritable, so a child process does not hold the connection open after this one closes
  // it.
  const SOCKET s = ::WSASocketW(storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    r.result = {IoStatus::failed, ::WSAGetLastError()};
    return r;
  }
  // Owned from here on: each early return below closes the socket, and `r.connection` is filled
  // only on success.
  Connection conn = ConnectionAccess::adopt(s);
  // Set before connect(), which would otherwise block past the timeout. The socket stays
  // non-blocking afterwards, and send_all() and receive() count on that to keep their deadlines.
  u_long non_blocking = 1;
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
    r.result = {IoStatus::failed, ::WSAGetLastError()};
    return r;
  }
  if (::connect(s, reinterpret_cast<const sockaddr*>(&storage), length) == SOCKET_ERROR) {
    const int error = ::WSAGetLastError();
    // WSAEWOULDBLOCK means that the connect is under way; other errors are final.
    if (error != WSAEWOULDBLOCK) {
      r.result = {IoStatus::failed, error};
      return r;
    }
    r.result = sockets::finish_connect(
        s, [&] { return wait_ready(s, Wait::write, deadline); },
        [] { return ::WSAGetLastError(); });
    if (r.result.status != IoStatus::ok) return r;
  }
  r.connection = std::move(conn);
  return r;
}

// ---------------------------------------------------------------- proxy

namespace {

// The strings WinHTTP allocates are released with GlobalFree.
using GlobalString = Owned<wchar_t*, &::GlobalFree>;
using InternetHandle = Owned<HINTERNET, &::WinHttpCloseHandle>;

// Takes "user@host:8080" to "host" and "[::1]:8080" to "[::1]", brackets kept. The last '@' ends
// the user part. Without "://", or with a bracket left unclosed, the result is empty.
std::string host_of(const std::string& url) {
  const auto start = url.find("://");
  if (start == std::string::npos) return {};
  const auto begin = start + 3;
  const auto end = url.find_first_of("/?#", begin);
  std::string authority =
      url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority.front() == '[')
    return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

// Synchronous, and slow when it must find or run an auto-config script:
// ProxyLookup runs it on a thread of its own, and keeps its answer. A
// cancel closes the session, which ends the search or script under way on
// it (WinHttpGetProxyForUrl: ERROR_WINHTTP_OPERATION_CANCELLED, "the handle
// on which the request was operating was closed").
ProxyAnswer ask_windows(const std::string& url, ProxyLookup::Cancel& cancel) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&user)) {
    // No settings for this user (a service account, for one): direct.
    return {true, {"direct://"}, {}};
  }
  // The three strings are owned before anything can return, so every path below frees them; null
  // ones are skipped.
  GlobalString auto_url{user.lpszAutoConfigUrl}, manual{user.lpszProxy},
      manual_bypass{user.lpszProxyBypass};
  const std::string host = host_of(url);

  // Automatic settings come before the manual ones, which are used only when no automatic answer
  // was found or no session could be opened.
  if (user.fAutoDetect || auto_url) {
    InternetHandle session(::WinHttpOpen(L"TELVA", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    // The cancel gets the bare handle, while `session` still owns it. If arm() refuses, the owner
    // closes the handle on return; once armed, disarm() settles which side closes it.
    const HINTERNET open = session;
    if (session && !cancel.arm([open] { ::WinHttpCloseHandle(open); }))
      return {false, {}, "cancelled"};
    if (session) {
      WINHTTP_AUTOPROXY_OPTIONS options{};
      if (auto_url) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = auto_url;
      }
      if (user.fAutoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
      }
      const std::wstring wide_url = widen(url);
      WINHTTP_PROXY_INFO info{};
      // A refused login is reported apart from other failures, since ask_auto_proxy chooses the
      // value of `auto_logon` for each attempt. GetLastError is read straight after the failed
      // call, before another call can change it.
      const bool found = shell::ask_auto_proxy([&](bool auto_logon) {
                           options.fAutoLogonIfChallenged = auto_logon ? TRUE : FALSE;
                           if (::WinHttpGetProxyForUrl(session, wide_url.c_str(), &options, &info))
                             return AutoProxyOutcome::found;
                           return ::GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE
                                      ? AutoProxyOutcome::login_failed
                                      : AutoProxyOutcome::failed;
                         }) == AutoProxyOutcome::found;
      // Owned before the cancel is checked, so a result that came in just before a cancel is freed
      // too.
      GlobalString list{info.lpszProxy}, bypass{info.lpszProxyBypass};
      if (!cancel.disarm()) {
        // Without this the owner would close the same handle a second time on return.
        session.release();  // closed by the cancel
        return {false, {}, "cancelled"};
      }
      if (found) {
        if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY)
          return {true, shell::windows_proxy_uris(narrow(list), narrow(bypass), host), {}};
        // A script that answers "no proxy" is a full answer: the manual settings are not
        // consulted.
        return {true, {"direct://"}, {}};
      }
      // The script could not be found or run: Windows' clients then use the
      // manual settings, if any, as below.
    }
  }
  if (manual)
    return {true, shell::windows_proxy_uris(narrow(manual), narrow(manual_bypass), host), {}};
  return {true, {"direct://"}, {}};
}

}  // namespace

struct ProxyResolver::Impl {
  ProxyLookup lookup{ask_windows};
};

ProxyResolver::ProxyResolver() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, as unique_ptr needs in order to delete it.
ProxyResolver::~ProxyResolver() = default;

ProxyAnswer ProxyResolver::lookup(const std::string& url, std::chrono::milliseconds timeout) {
  return impl_->lookup.lookup(url, timeout);
}

}  // namespace shell::net
