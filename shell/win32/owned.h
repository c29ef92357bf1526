#pragma once
// Win32 handles with one owner, each released the way its kind must be.

#include <windows.h>

#include <utility>

namespace shell {

template <class H, auto close>
class Owned {
 public:
  Owned() = default;
  explicit Owned(H h) : h_(h) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  ~Owned() { reset(); }

  // The calls that take a handle take it as it is; the owner keeps it.
  operator H() const { return h_; }
  H get() const { return h_; }
  void reset(H h = nullptr) {
    if (h_) close(h_);
    h_ = h;
  }
  // Ownership ends without a release: the system has already ended the
  // object (a window in WM_NCDESTROY).
  H release() { return std::exchange(h_, nullptr); }

 private:
  H h_ = nullptr;
};

// CreateEvent, CreateMutex and process handles: null on failure, never
// INVALID_HANDLE_VALUE.
using OwnedHandle = Owned<HANDLE, &::CloseHandle>;
using OwnedWindow = Owned<HWND, &::DestroyWindow>;
using OwnedBrush = Owned<HBRUSH, &::DeleteObject>;
using OwnedIcon = Owned<HICON, &::DestroyIcon>;
using OwnedKey = Owned<HKEY, &::RegCloseKey>;

}  // namespace shell
