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
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/net.h"
#include "shell/win32/holders.h"

namespace shell::net {

class ProxyLookup {
 public:
  // How a look-up under way is stopped: the asker names what stops it, and
  // the owner raises it when the answer is no longer wanted.
  class Cancel {
   public:
    // `stop` runs once, on the thread that raises, unless disarm() came
    // first. False when already raised: nothing is to be started.
    bool arm(std::function<void()> stop);
    // `stop` will not run after this; false when it has run.
    bool disarm();
    void raise();

   private:
    std::mutex mutex_;
    bool raised_ = false;
    std::function<void()> stop_;
  };

  // Asks the system about one URL; may block for as long as the system
  // takes, and ends soon once `cancel` is raised.
  using Ask = std::function<ProxyAnswer(const std::string& url, Cancel& cancel)>;

  explicit ProxyLookup(Ask ask);
  ProxyLookup(const ProxyLookup&) = delete;
  ProxyLookup& operator=(const ProxyLookup&) = delete;
  // Cancels the look-up under way and waits for it to end.
  ~ProxyLookup();

  // The kept answer while nothing has changed; else waits at most `timeout`
  // for a look-up, which goes on past it: the next call waits on that one
  // again, and never starts a second beside it. A question about another
  // URL cancels the look-up under way.
  ProxyAnswer lookup(const std::string& url, std::chrono::milliseconds timeout);

 private:
  struct Pending;
  // Arms both watches; false when either cannot be armed, and then nothing
  // is kept.
  bool watch();
  // Since the watches were armed.
  bool changed() const;
  // Cancels the look-up under way, if any, and joins its thread.
  void stop();

  Ask ask_;
  std::shared_ptr<Pending> pending_;
  std::thread worker_;  // the look-up of pending_
  std::optional<std::string> kept_url_;
  ProxyAnswer kept_;
  OwnedKey settings_;
  OwnedHandle settings_changed_;
  OwnedHandle addresses_changed_;
  // NotifyAddrChange's handle, which the caller must not close.
  HANDLE addresses_handle_ = nullptr;
  OVERLAPPED addresses_overlapped_{};
  bool addresses_armed_ = false;
  bool keep_ = false;  // the look-up under way was started with both watches armed
};

}  // namespace shell::net
