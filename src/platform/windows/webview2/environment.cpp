#include "platform/windows/webview2/environment.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <utility>

#include "platform/windows/webview2/com_handler.h"
#include "platform/windows/webview2/com_support.h"
#include "platform/windows/webview2/environment_options.h"
#include "platform/windows/win32/win32_text.h"

namespace qorvel::webview2 {
namespace {

// %LOCALAPPDATA%\<identifier>: where the web view keeps its profile between runs.
Result<std::wstring> user_data_folder(const std::string& identifier) {
  PWSTR base = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base);
  if (FAILED(found)) {
    CoTaskMemFree(base);
    return Error{"no local application data folder: " + hresult_text(found)};
  }
  std::wstring folder = std::wstring(base) + L"\\" + win32::to_wide(identifier);
  CoTaskMemFree(base);
  return folder;
}

}  // namespace

Status create_environment(const EnvironmentFactory& factory, const std::string& app_identifier,
                          EnvironmentCreated created) {
  auto folder = user_data_folder(app_identifier);
  if (!folder) {
    return Error{folder.error()};
  }
  auto completed = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [created = std::move(created)](HRESULT result, ICoreWebView2Environment* environment) {
        created(result, environment);
        return S_OK;
      });
  const auto options = make_environment_options(kKeepRunningWhileHiddenArguments);
  const HRESULT started =
      factory.create(nullptr, folder.value().c_str(), options.Get(), completed.Get());
  if (FAILED(started)) {
    if (started == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
      return Error{"the WebView2 runtime is not installed"};
    }
    return Error{"the WebView2 environment could not be created: " + hresult_text(started)};
  }
  return Done{};
}

}  // namespace qorvel::webview2
