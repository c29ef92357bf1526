#pragma once
// The system's handles, COM references and the engine's strings, each with
// one owner and released the way its kind must be.

#include <windows.h>
#include <objbase.h>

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

// Owns one COM reference.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { reset(); }
  // Takes over a reference the caller already holds.
  static ComPtr adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static ComPtr share(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A string the engine allocated with CoTaskMemAlloc.
class CoString {
 public:
  CoString() = default;
  CoString(const CoString&) = delete;
  CoString& operator=(const CoString&) = delete;
  ~CoString() { CoTaskMemFree(p_); }
  LPWSTR* put() { return &p_; }
  const wchar_t* get() const { return p_ ? p_ : L""; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  LPWSTR p_ = nullptr;
};

}  // namespace shell
