#pragma once
// The WebView2 environment of the window: the browser process with its profile in
// %LOCALAPPDATA%\<application identifier>, created through the loader beside the program.
// Not here: the web view itself (window_shell.cpp).

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <string>

#include "lib/result.h"
#include "platform/windows/webview2/loader.h"

namespace qorvel::webview2 {

using EnvironmentCreated = std::function<void(HRESULT result, ICoreWebView2Environment*)>;

// Starts creating the environment; `created` runs later on this thread with the outcome.
// An Error when the creation could not even start (no runtime installed, for instance).
Status create_environment(const EnvironmentFactory& factory, const std::string& app_identifier,
                          EnvironmentCreated created);

}  // namespace qorvel::webview2
