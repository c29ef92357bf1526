#pragma once
// The system's proxies for the service, looked up on a thread of their own,
// and kept until they may have changed: the user's proxy settings or the
// machine's addresses (a new network may bring its own auto-detected
// script). Automatic detection, Windows' default, can take seconds each
// time; the reachability wait asks before every probe.

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/net.h"

namespace shell::net {

class ProxyLookup {
 public:
  // Asks the system about one URL; may block for as long as the system takes.
  using Ask = std::function<ProxyAnswer(const std::string& url)>;

  explicit ProxyLookup(Ask ask);
  ProxyLookup(const ProxyLookup&) = delete;
  ProxyLookup& operator=(const ProxyLookup&) = delete;
  ~ProxyLookup();

  // The kept answer while nothing has changed; else waits at most `timeout`
  // for a look-up, which goes on past it: the next call waits on that one
  // again, and never starts a second beside it.
  ProxyAnswer lookup(const std::string& url, std::chrono::milliseconds timeout);

 private:
  struct Pending;
  // Arms both watches; false when either cannot be armed, and then nothing
  // is kept.
  bool watch();
  // Since the watches were armed.
  bool changed() const;

  Ask ask_;
  std::shared_ptr<Pending> pending_;
  std::optional<std::string> kept_url_;
  ProxyAnswer kept_;
  HKEY settings_ = nullptr;
  HANDLE settings_changed_ = nullptr;
  HANDLE addresses_changed_ = nullptr;
  HANDLE addresses_handle_ = nullptr;
  OVERLAPPED addresses_overlapped_{};
  bool addresses_armed_ = false;
  bool keep_ = false;  // the look-up under way was started with both watches armed
};

}  // namespace shell::net
