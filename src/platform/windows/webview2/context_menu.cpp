#include "platform/windows/webview2/context_menu.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace qorvel::webview2 {
namespace {

bool is_editing_item(std::string_view name) {
  constexpr std::string_view kEditing[] = {
      "cut",  "copy", "paste", "pasteAndMatchStyle", "pasteAsPlainText", "selectAll",
      "undo", "redo", "emoji", "spellCheck",
  };
  return std::find(std::begin(kEditing), std::end(kEditing), name) != std::end(kEditing);
}

}  // namespace

std::vector<std::size_t> menu_items_to_remove(const std::vector<MenuEntry>& entries) {
  // Kept entries, then the separators among them that separate nothing.
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].separator || is_editing_item(entries[i].name)) {
      kept.push_back(i);
    }
  }
  std::vector<std::size_t> tidy;
  for (const std::size_t i : kept) {
    if (entries[i].separator && (tidy.empty() || entries[tidy.back()].separator)) {
      continue;  // at the start, or right after another separator
    }
    tidy.push_back(i);
  }
  if (!tidy.empty() && entries[tidy.back()].separator) {
    tidy.pop_back();
  }
  std::vector<std::size_t> removed;
  for (std::size_t i = entries.size(); i > 0; --i) {
    if (std::find(tidy.begin(), tidy.end(), i - 1) == tidy.end()) {
      removed.push_back(i - 1);
    }
  }
  return removed;
}

}  // namespace qorvel::webview2
