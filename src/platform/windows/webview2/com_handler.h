#pragma once
// WebView2 reports results and events to small COM handler objects with one Invoke method.
// ComHandler makes one from a function; the object lives as long as WebView2 holds it.

#include <windows.h>

#include <wrl/client.h>

#include <atomic>
#include <exception>
#include <functional>
#include <utility>

namespace qorvel::webview2 {

template <typename Interface, typename Method = decltype(&Interface::Invoke)>
class ComHandler;

// Deleted only by its own Release, as the final class it is: no virtual destructor, which
// would not be part of the COM interface anyway.
template <typename Interface, typename... Args>
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor)
class ComHandler<Interface, HRESULT (Interface::*)(Args...)> final : public Interface {
 public:
  ComHandler(const IID& iid, std::function<HRESULT(Args...)> invoke)
      : iid_(iid), invoke_(std::move(invoke)) {}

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
      delete this;
    }
    return left;
  }
  // No exception may cross back into WebView2.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return invoke_(args...);
    } catch (const std::exception&) {
      return E_FAIL;
    }
  }

 private:
  const IID iid_;
  std::function<HRESULT(Args...)> invoke_;
  std::atomic<ULONG> references_{1};
};

// A handler for `Interface` (whose IID is `iid`) that calls `invoke`.
template <typename Interface, typename Fn>
Microsoft::WRL::ComPtr<Interface> make_handler(const IID& iid, Fn&& invoke) {
  Microsoft::WRL::ComPtr<Interface> handler;
  handler.Attach(new ComHandler<Interface>(iid, std::forward<Fn>(invoke)));
  return handler;
}

}  // namespace qorvel::webview2
