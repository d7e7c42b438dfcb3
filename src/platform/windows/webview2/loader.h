#pragma once
// The WebView2 loader: WebView2Loader.dll from the program's own folder, which finds the
// installed WebView2 runtime. Loaded at run time, so that a missing DLL is an error the
// program reports rather than a start that Windows refuses.

#include <windows.h>

#include <WebView2.h>

#include "lib/result.h"

namespace qorvel::webview2 {

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

inline constexpr const wchar_t* kLoaderDllName = L"WebView2Loader.dll";

struct EnvironmentFactory {
  CreateEnvironmentFn create = nullptr;
};

// CreateCoreWebView2EnvironmentWithOptions of the loader beside the program. The DLL stays
// loaded for the rest of the process.
Result<EnvironmentFactory> load_environment_factory();

}  // namespace qorvel::webview2
