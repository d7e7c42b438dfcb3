#pragma once
// Small COM helpers of the WebView2 shell: a string that WebView2 allocated for the caller,
// the thread's COM apartment, and the text of an HRESULT.

#include <windows.h>

#include <objbase.h>

#include <string>

#include "platform/windows/win32/win32_text.h"

namespace qorvel::webview2 {

// Frees a string that WebView2 allocated for the caller.
struct CoTaskString {
  LPWSTR text = nullptr;
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(text); }
  [[nodiscard]] std::string utf8() const {
    return text == nullptr ? std::string() : win32::to_utf8(text);
  }
};

// A copy of `text` that the receiver frees with CoTaskMemFree, as COM getters hand out.
LPWSTR co_task_copy(const std::wstring& text);

// The single-threaded apartment of the thread that makes it, for its lifetime.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) {
      CoUninitialize();
    }
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  [[nodiscard]] HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// The system's text for `result`, followed by its hexadecimal code.
std::string hresult_text(HRESULT result);

}  // namespace qorvel::webview2
