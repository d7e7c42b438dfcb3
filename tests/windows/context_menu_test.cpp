// Which items of the WebView2 context menu the window keeps: editing only, without stray
// separators.

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/webview2/context_menu.h"

namespace qorvel::webview2 {
namespace {

std::vector<std::string> kept_names(const std::vector<MenuEntry>& entries) {
  std::vector<MenuEntry> menu = entries;
  for (const std::size_t i : menu_items_to_remove(entries)) {
    menu.erase(menu.begin() + static_cast<std::ptrdiff_t>(i));
  }
  std::vector<std::string> names;
  names.reserve(menu.size());
  for (const auto& entry : menu) {
    names.push_back(entry.separator ? "|" : entry.name);
  }
  return names;
}

const MenuEntry kSeparator{"", true};

TEST(ContextMenu, KeepsEditingItemsOnly) {
  using Names = std::vector<std::string>;
  // The page's menu: navigation and saving, nothing of editing.
  EXPECT_EQ(kept_names({{"back"},
                        {"forward"},
                        {"reload"},
                        kSeparator,
                        {"saveAs"},
                        {"print"},
                        kSeparator,
                        {"inspectElement"}}),
            Names{});
  // An input's menu: editing stays, the rest and the separators left over go.
  EXPECT_EQ(kept_names({{"emoji"},
                        kSeparator,
                        {"undo"},
                        {"redo"},
                        kSeparator,
                        {"cut"},
                        {"copy"},
                        {"paste"},
                        {"pasteAsPlainText"},
                        {"selectAll"},
                        kSeparator,
                        {"inspectElement"}}),
            (Names{"emoji", "|", "undo", "redo", "|", "cut", "copy", "paste", "pasteAsPlainText",
                   "selectAll"}));
  // A selection on a link: copy stays, the link's items go, with their separators.
  EXPECT_EQ(kept_names({{"openLinkInNewWindow"},
                        {"copyLinkLocation"},
                        kSeparator,
                        {"copy"},
                        kSeparator,
                        kSeparator,
                        {"createQrCode"},
                        {"selectAll"},
                        kSeparator}),
            (Names{"copy", "|", "selectAll"}));
  EXPECT_EQ(kept_names({}), Names{});
}

}  // namespace
}  // namespace qorvel::webview2
