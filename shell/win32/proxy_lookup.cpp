#include "shell/win32/proxy_lookup.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace shell::net {

bool ProxyLookup::Cancel::arm(std::function<void()> stop) {
  std::lock_guard lock(mutex_);
  if (raised_) return false;
  stop_ = std::move(stop);
  return true;
}

bool ProxyLookup::Cancel::disarm() {
  std::lock_guard lock(mutex_);
  stop_ = nullptr;
  return !raised_;
}

// Under the lock: the asker's disarm() waits for a stop under way, so what
// the stop uses is still there.
void ProxyLookup::Cancel::raise() {
  std::lock_guard lock(mutex_);
  raised_ = true;
  if (auto stop = std::exchange(stop_, nullptr)) stop();
}

struct ProxyLookup::Pending {
  std::mutex mutex;
  std::condition_variable done_cv;
  std::string url;
  bool done = false;
  ProxyAnswer answer;
  Cancel cancel;
};

ProxyLookup::ProxyLookup(Ask ask)
    : ask_(std::move(ask)),
      settings_changed_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      addresses_changed_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  // WinHTTP reads the user's settings from under this key (Connections).
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                      KEY_NOTIFY, &key) == ERROR_SUCCESS)
    settings_.reset(key);
}

ProxyLookup::~ProxyLookup() {
  stop();
  // Before the event it signals goes.
  if (addresses_armed_) ::CancelIPChangeNotify(&addresses_overlapped_);
}

void ProxyLookup::stop() {
  if (pending_) pending_->cancel.raise();
  if (worker_.joinable()) worker_.join();
}

bool ProxyLookup::watch() {
  if (!settings_ || !settings_changed_ || !addresses_changed_) return false;
  ::ResetEvent(settings_changed_);
  // One notification per call: armed again before every look-up, so that a
  // change during the look-up counts too.
  if (::RegNotifyChangeKeyValue(settings_, TRUE,
                                REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                settings_changed_, TRUE) != ERROR_SUCCESS)
    return false;
  if (addresses_armed_) {
    ::CancelIPChangeNotify(&addresses_overlapped_);
    addresses_armed_ = false;
  }
  ::ResetEvent(addresses_changed_);
  addresses_overlapped_ = OVERLAPPED{};
  addresses_overlapped_.hEvent = addresses_changed_;
  const DWORD armed = ::NotifyAddrChange(&addresses_handle_, &addresses_overlapped_);
  if (armed != ERROR_IO_PENDING) return false;
  addresses_armed_ = true;
  return true;
}

bool ProxyLookup::changed() const {
  const HANDLE events[] = {settings_changed_, addresses_changed_};
  return ::WaitForMultipleObjects(2, events, FALSE, 0) != WAIT_TIMEOUT;
}

ProxyAnswer ProxyLookup::lookup(const std::string& url, std::chrono::milliseconds timeout) {
  if (kept_url_ && *kept_url_ == url && !changed()) return kept_;
  kept_url_.reset();
  if (!pending_ || pending_->url != url) {
    stop();
    const bool watching = watch();
    auto pending = std::make_shared<Pending>();
    pending->url = url;
    pending_ = pending;
    // A look-up that outlives the wait finishes into its share, which the
    // next call reads.
    worker_ = std::thread([pending, ask = ask_] {
      ProxyAnswer answer = ask(pending->url, pending->cancel);
      std::lock_guard lock(pending->mutex);
      pending->answer = std::move(answer);
      pending->done = true;
      pending->done_cv.notify_all();
    });
    keep_ = watching;
  }
  std::shared_ptr<Pending> pending = pending_;
  std::unique_lock lock(pending->mutex);
  if (!pending->done_cv.wait_for(lock, timeout, [&] { return pending->done; }))
    return {false, {}, "the proxy look-up did not finish in time"};
  ProxyAnswer answer = std::move(pending->answer);
  lock.unlock();
  pending_.reset();
  if (keep_ && answer.answered && !changed()) {
    kept_url_ = url;
    kept_ = answer;
  }
  return answer;
}

}  // namespace shell::net
