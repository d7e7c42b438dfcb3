#pragma once
// Keeps the window's main frame on the host's own page. A top-level load of any other
// address is refused; a click on a link to one is handed to the link opener instead.
// New windows and downloads never happen, and the context menu offers only editing.
// Drops of links and files onto the view are top-level loads too, and are refused.

#include <functional>
#include <string>

#include <webkit/webkit.h>

namespace qorvel::gtk {

struct NavigationPolicyHooks {
  // Hands an address that a click on a link led to to the system's handler (the link
  // opener checks it against its scope).
  std::function<void(const std::string& uri)> open_externally;
  // Test-only: admits one top-level load of a foreign address that the test driver
  // itself started. Empty in the program.
  std::function<bool(const char* uri)> admits_foreign_load;
};

// Installs the policy on `view` for as long as the view lives.
void install_navigation_policy(WebKitWebView* view, NavigationPolicyHooks hooks);

}  // namespace qorvel::gtk
