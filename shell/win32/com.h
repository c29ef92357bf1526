#pragma once
// COM objects the web engine calls back: one template for its many
// single-method handler interfaces, without WRL.

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

namespace shell {

// IUnknown for an object that implements one interface, `Iface`, whose IID
// is `*iid`. Made with one reference, which the maker passes on or releases.
template <class Iface, const IID* iid>
class ComObject : public Iface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, *iid)) {
      *out = static_cast<Iface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// Implements `Iface` with one Invoke that calls `fn`.
template <class Iface, const IID* iid, class... Args>
class Handler final : public ComObject<Iface, iid> {
 public:
  using Interface = Iface;
  using Fn = std::function<HRESULT(Args...)>;

  static Iface* make(Fn fn) { return new Handler(std::move(fn)); }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  explicit Handler(Fn fn) : fn_(std::move(fn)) {}
  Fn fn_;
};

}  // namespace shell
