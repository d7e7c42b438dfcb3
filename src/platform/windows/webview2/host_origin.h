#pragma once
// The host's own origin here: the page files are served under "http" with a ".localhost"
// name, which is never looked up on the network and counts as a secure context (camera and
// microphone need one). WebView2 serves any scheme's requests through WebResourceRequested.

#include <string>

#include "lib/shell/host_origin.h"

namespace qorvel::webview2 {

inline constexpr HostOrigin kHostOrigin{"http", "qorvel.localhost"};
// WebResourceRequested's filter for every request of the host's origin.
inline constexpr const wchar_t* kHostFilter = L"http://qorvel.localhost/*";

// True when `uri` is an address of the host's own origin (scheme, host, no port, no user).
inline bool is_host_origin(const std::string& uri) {
  return qorvel::is_host_origin(uri, kHostOrigin);
}

}  // namespace qorvel::webview2
