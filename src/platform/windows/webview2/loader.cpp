#include "platform/windows/webview2/loader.h"

#include <string>

#include "platform/windows/win32/win32_text.h"

namespace qorvel::webview2 {
namespace {

std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return {};
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

Result<EnvironmentFactory> load_environment_factory() {
  // The full path: the DLL is the one shipped with the program, never one found elsewhere.
  const std::wstring path = program_folder() + kLoaderDllName;
  HMODULE loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (loader == nullptr) {
    return Error{"WebView2Loader.dll could not be loaded: " + win32::last_error_text()};
  }
  FARPROC entry = GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions");
  if (entry == nullptr) {
    return Error{"WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions"};
  }
  return EnvironmentFactory{reinterpret_cast<CreateEnvironmentFn>(  // NOLINT
      reinterpret_cast<void*>(entry))};                             // NOLINT
}

}  // namespace qorvel::webview2
