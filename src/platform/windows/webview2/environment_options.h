#pragma once
// The options handed to CreateCoreWebView2EnvironmentWithOptions. WebView2 asks for them
// through ICoreWebView2EnvironmentOptions, a COM object the caller provides; the later
// option interfaces (ICoreWebView2EnvironmentOptions2 and on) are not offered, so their
// defaults hold.

#include <windows.h>

#include <WebView2.h>
#include <wrl/client.h>

#include <string>

namespace qorvel::webview2 {

// Options with `browser_arguments`, no language of their own (the system's) and no single
// sign-on; the runtime must be at least the version the SDK was made for.
Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(
    std::wstring browser_arguments);

}  // namespace qorvel::webview2
