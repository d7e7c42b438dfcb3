#pragma once
// What every stand-in object shares: COM reference counting, QueryInterface over the IIDs of
// its interface's chain (ICoreWebView2 ... ICoreWebView2_27), and event registrations.

#include <windows.h>

#include <WebView2.h>
#include <wrl/client.h>

#include <atomic>
#include <string>
#include <vector>

#include "channel.h"

namespace standin {

using Microsoft::WRL::ComPtr;

template <class Stub, auto& Chain>
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): deleted by Release only
class Com : public Stub {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) {
      return E_POINTER;
    }
    bool known = IsEqualIID(riid, IID_IUnknown);
    for (const IID* iid : Chain) {
      known = known || IsEqualIID(riid, *iid);
    }
    if (!known) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<Stub*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }

 protected:
  virtual ~Com() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// Makes an object with its first reference held by the returned pointer.
template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
  ComPtr<T> object;
  object.Attach(new T(std::forward<Args>(args)...));
  return object;
}

// The handlers registered for an object's events, by event name.
class EventTable {
 public:
  HRESULT add(const char* owner, const char* event, IUnknown* handler,
              EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) {
      return E_POINTER;
    }
    token->value = ++last_token_;
    entries_.push_back({event, token->value, handler});
    report({{"call", std::string(owner) + ".add_" + event}});
    return S_OK;
  }
  HRESULT remove(const char* owner, const char* event, EventRegistrationToken token) {
    std::erase_if(entries_, [&](const Entry& e) { return e.token == token.value; });
    report({{"call", std::string(owner) + ".remove_" + event}});
    return S_OK;
  }
  // Calls every handler of `event` (of type Handler) with `args...`, in registration order.
  template <class Handler, class... Args>
  void fire(const std::string& event, Args... args) const {
    const std::vector<Entry> now = entries_;  // a handler may add or remove handlers
    for (const Entry& e : now) {
      if (e.event == event) {
        static_cast<Handler*>(e.handler.Get())->Invoke(args...);
      }
    }
  }
  [[nodiscard]] json names() const {
    json list = json::array();
    for (const Entry& e : entries_) {
      list.push_back(e.event);
    }
    return list;
  }

 private:
  struct Entry {
    std::string event;
    INT64 token;
    ComPtr<IUnknown> handler;
  };
  std::vector<Entry> entries_;
  INT64 last_token_ = 0;
};

// Hands `object` out through `out` with a reference of the caller's own (ComPtr::CopyTo
// would need __uuidof, which the SDK's header does not declare for MinGW).
template <class Interface, class T>
HRESULT give(const ComPtr<T>& object, Interface** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = object.Get();
  if (*out != nullptr) {
    (*out)->AddRef();
  }
  return S_OK;
}

// A string for the caller to free with CoTaskMemFree, as WebView2 hands them out.
inline HRESULT co_task_string(const std::string& text, LPWSTR* out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  const std::wstring w = wide(text);
  const std::size_t bytes = (w.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) {
    return E_OUTOFMEMORY;
  }
  CopyMemory(*out, w.c_str(), bytes);
  return S_OK;
}

}  // namespace standin
