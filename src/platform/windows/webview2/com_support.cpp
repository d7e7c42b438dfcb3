#include "platform/windows/webview2/com_support.h"

#include <cstring>

namespace qorvel::webview2 {

LPWSTR co_task_copy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) {
    std::memcpy(copy, text.c_str(), bytes);
  }
  return copy;
}

std::string hresult_text(HRESULT result) {
  char code[16];
  wsprintfA(code, "0x%08lX", static_cast<unsigned long>(result));
  return win32::error_text(static_cast<DWORD>(result)) + " (" + code + ")";
}

}  // namespace qorvel::webview2
