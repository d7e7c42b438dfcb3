#pragma once
// Which items of the web view's context menu stay: only editing (cut, copy, paste, select
// all, undo, redo, emoji, spelling), as in the Linux window; anything that navigates, opens
// a window, saves, prints or inspects goes. Separators left at either end or next to each
// other go too. WebView2 names its items by their unlocalized label ("copy", "saveAs").
// Not here: the event that asks (navigation_policy.cpp).

#include <cstddef>
#include <string>
#include <vector>

namespace qorvel::webview2 {

struct MenuEntry {
  std::string name;
  bool separator = false;
};

// The positions of `entries` to remove, from the last to the first (so that removing them in
// this order keeps the others' positions).
std::vector<std::size_t> menu_items_to_remove(const std::vector<MenuEntry>& entries);

}  // namespace qorvel::webview2
