#include "platform/windows/webview2/environment_options.h"

#include <utility>

#include "platform/windows/webview2/com_object.h"
#include "platform/windows/webview2/com_support.h"

namespace qorvel::webview2 {
namespace {

// The runtime version the SDK was made for (its header's CORE_WEBVIEW_TARGET_PRODUCT_VERSION,
// read by the build), the loader's own default.
constexpr const wchar_t* kTargetBrowserVersion = QORVEL_WEBVIEW2_TARGET_VERSION;

HRESULT hand_out(const std::wstring& text, LPWSTR* value) {
  if (value == nullptr) {
    return E_POINTER;
  }
  *value = co_task_copy(text);
  return *value == nullptr ? E_OUTOFMEMORY : S_OK;
}

// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor)
class EnvironmentOptions final
    : public ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring browser_arguments)
      : ComObject(IID_ICoreWebView2EnvironmentOptions),
        browser_arguments_(std::move(browser_arguments)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return hand_out(browser_arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    browser_arguments_ = value == nullptr ? L"" : value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return hand_out(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value == nullptr ? L"" : value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return hand_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value == nullptr ? L"" : value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) {
      return E_POINTER;
    }
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  std::wstring browser_arguments_;
  std::wstring language_;
  std::wstring target_version_ = kTargetBrowserVersion;
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(
    std::wstring browser_arguments) {
  Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> options;
  options.Attach(new EnvironmentOptions(std::move(browser_arguments)));
  return options;
}

}  // namespace qorvel::webview2
