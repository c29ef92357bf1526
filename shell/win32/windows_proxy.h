#pragma once
// Windows gives its proxy settings (the user's manual settings, or what an
// auto-config script chose) as two strings: a proxy list such as
// "proxy:8080" or "http=a:80;https=b:443;socks=c:1080", and a bypass list
// such as "*.corp.example;<local>". This turns them into the proxy URIs that
// shell/net.h answers with, for an https URL on `host`. Portable, so it is
// tested everywhere.

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// "direct://" when the host is bypassed or no entry serves https; otherwise
// the entries in the list's order: an https-specific or general entry as an
// HTTP proxy ("http://a:80"), a socks= entry as "socks4://c:1080".
// Protocol-specific entries win over general ones, as in Windows' own
// clients; a socks= entry serves only when nothing else does.
std::vector<std::string> windows_proxy_uris(std::string_view proxy_list,
                                            std::string_view bypass_list, std::string_view host);

// How one ask of WinHTTP's automatic proxy ended.
enum class AutoProxyOutcome { found, login_failed, failed };

// WinHTTP's automatic proxy asked as "WinHTTP AutoProxy Cache" recommends:
// first without logging on to a server of the script that asks for it, so
// that the answer is cached, and with the log-on only when that server
// refused (ERROR_WINHTTP_LOGIN_FAILURE). `ask(auto_logon)` asks once.
template <class Ask>
AutoProxyOutcome ask_auto_proxy(Ask&& ask) {
  const AutoProxyOutcome first = ask(false);
  return first == AutoProxyOutcome::login_failed ? ask(true) : first;
}

}  // namespace shell
