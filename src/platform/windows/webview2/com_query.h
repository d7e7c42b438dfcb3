#pragma once
// A later version of a WebView2 interface, where the runtime offers it: older runtimes lack
// the newer ones (ICoreWebView2_4, ICoreWebView2Settings3, ...), and the shell then does
// without what they bring.

#include <windows.h>

#include <wrl/client.h>

namespace qorvel::webview2 {

template <typename Interface>
Microsoft::WRL::ComPtr<Interface> query(IUnknown* object, const IID& iid) {
  Microsoft::WRL::ComPtr<Interface> later;
  if (object == nullptr || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(  // NOLINT
                                                                  later.GetAddressOf())))) {
    later.Reset();
  }
  return later;
}

}  // namespace qorvel::webview2
