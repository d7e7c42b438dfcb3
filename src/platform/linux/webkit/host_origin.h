#pragma once
// The host's own origin here: the page files are served under a custom scheme with one
// fixed host name. WebKitGTK cannot serve the plain "http" scheme from memory.

#include "lib/shell/host_origin.h"

namespace qorvel::gtk {

inline constexpr const char* kHostScheme = "qorvel";
inline constexpr const char* kHostName = "app";
inline constexpr HostOrigin kHostOrigin{kHostScheme, kHostName};
inline constexpr const char* kHostPageUri = "qorvel://app/";
// Allow-list pattern of user scripts meant for the host's own pages only.
inline constexpr const char* kHostOriginPattern = "qorvel://app/*";

// True when `uri` is an address of the host's own origin (scheme, host, no port, no user).
inline bool is_host_origin(const char* uri) {
  return uri != nullptr && qorvel::is_host_origin(uri, kHostOrigin);
}

}  // namespace qorvel::gtk
