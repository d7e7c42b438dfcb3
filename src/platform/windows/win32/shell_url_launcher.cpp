// Opens addresses with the system's default handler through ShellExecuteExW: no verb (the
// handler's default action), no owner window, no parameters, shown normally, not waited for.

#include <windows.h>  // first: the other Win32 headers build on it

#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <string>

#include "platform/url_launcher.h"
#include "platform/windows/win32/win32_text.h"

namespace qorvel {
namespace {

// COM on the calling thread for as long as the call runs: shell handlers are COM objects.
class ComScope {
 public:
  ComScope()
      : initialized_(
            SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
  }
  ~ComScope() {
    if (initialized_) {
      CoUninitialize();
    }
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialized_;
};

class ShellUrlLauncher final : public UrlLauncher {
 public:
  Status open(const std::string& url) override {
    const ComScope com;
    const std::wstring address = win32::to_wide(url);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // The worker thread may end soon after: the handler must have the address by then.
    info.fMask = SEE_MASK_NOASYNC;
    info.lpFile = address.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info) == FALSE) {
      return Error{win32::last_error_text()};
    }
    return Done{};
  }
};

}  // namespace

std::unique_ptr<UrlLauncher> create_url_launcher() { return std::make_unique<ShellUrlLauncher>(); }

}  // namespace qorvel
