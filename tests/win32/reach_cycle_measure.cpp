// Measures what one cycle of the reachability wait costs before its pause:
// the proxy look-up and a refused probe, with the system's proxy settings as
// they are. Not a test: run by hand under Wine, or on Windows, and read the
// figures. Arguments: the number of cycles (default 5).

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "shell/net.h"
#include "src/reachability.h"

int main(int argc, char** argv) {
  const unsigned cycles = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 5;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
  if (::WinHttpGetIEProxyConfigForCurrentUser(&user)) {
    std::printf("user settings: automatic detection %s, script %ls, proxy %ls\n",
                user.fAutoDetect ? "on" : "off",
                user.lpszAutoConfigUrl ? user.lpszAutoConfigUrl : L"none",
                user.lpszProxy ? user.lpszProxy : L"none");
    for (wchar_t* s : {user.lpszAutoConfigUrl, user.lpszProxy, user.lpszProxyBypass})
      if (s) ::GlobalFree(s);
  } else {
    std::printf("user settings: none (%lu)\n", ::GetLastError());
  }
  telva::ReachOptions options = telva::service_wait_options(std::chrono::milliseconds(0));
  options.port = 9;  // nothing listens: each probe is refused at once
  options.pause = std::chrono::milliseconds(0);
  shell::net::ProxyResolver proxies;
  options.proxy_lookup = [&] {
    return proxies.lookup("https://127.0.0.1/", options.connect_timeout);
  };
  auto last = std::chrono::steady_clock::now();
  options.on_cycle = [&](const telva::CycleReport& report) {
    const auto now = std::chrono::steady_clock::now();
    std::printf("cycle %u: %lld ms%s%s\n", report.cycle,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()),
                report.proxy_error.empty() ? "" : ", look-up: ", report.proxy_error.c_str());
    last = now;
    return report.cycle < cycles;
  };
  telva::wait_until_reachable("127.0.0.1", options);
  return 0;
}
