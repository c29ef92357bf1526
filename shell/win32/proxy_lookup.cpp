#include "shell/win32/proxy_lookup.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace shell::net {

struct ProxyLookup::Pending {
  std::mutex mutex;
  std::condition_variable done_cv;
  std::string url;
  bool done = false;
  ProxyAnswer answer;
};

ProxyLookup::ProxyLookup(Ask ask) : ask_(std::move(ask)) {
  settings_changed_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  addresses_changed_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // WinHTTP reads the user's settings from under this key (Connections).
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                      KEY_NOTIFY, &settings_) != ERROR_SUCCESS)
    settings_ = nullptr;
}

ProxyLookup::~ProxyLookup() {
  if (addresses_armed_) ::CancelIPChangeNotify(&addresses_overlapped_);
  if (settings_) ::RegCloseKey(settings_);
  for (HANDLE h : {settings_changed_, addresses_changed_})
    if (h) ::CloseHandle(h);
}

bool ProxyLookup::watch() {
  if (!settings_ || !settings_changed_ || !addresses_changed_) return false;
  ::ResetEvent(settings_changed_);
  // One notification per call: armed again before every look-up, so that a
  // change during the look-up counts too.
  if (::RegNotifyChangeKeyValue(settings_, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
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
    const bool watching = watch();
    auto pending = std::make_shared<Pending>();
    pending->url = url;
    pending_ = pending;
    // The thread owns its share: a look-up that outlives the wait, or this
    // object, finishes into it and is then released.
    std::thread([pending, ask = ask_] {
      ProxyAnswer answer = ask(pending->url);
      std::lock_guard lock(pending->mutex);
      pending->answer = std::move(answer);
      pending->done = true;
      pending->done_cv.notify_all();
    }).detach();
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
