#pragma once
// IUnknown for the host's own COM objects (handlers, the environment options): one interface
// besides IUnknown, a thread-safe count, deleted by its last Release.

#include <windows.h>

#include <atomic>

namespace qorvel::webview2 {

// `Derived` is the final class (CRTP), so the last Release deletes it as what it is without a
// virtual destructor, which would not be part of the COM interface anyway.
template <typename Derived, typename Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(const IID& iid) : iid_(iid) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) {
      return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      delete static_cast<Derived*>(this);
    }
    return left;
  }

 private:
  const IID iid_;
  std::atomic<ULONG> references_{1};
};

}  // namespace qorvel::webview2
