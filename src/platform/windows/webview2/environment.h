#pragma once
// The WebView2 environment of the window: the browser process, with its profile in
// %LOCALAPPDATA%\<application identifier> and the browser arguments that keep a hidden or
// covered page running, created through the loader beside the program. Not here: the web
// view itself (window_shell.cpp).

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <string>

#include "lib/result.h"
#include "platform/windows/webview2/loader.h"

namespace qorvel::webview2 {

// WebView2 is Chromium, which saves work on pages it takes for hidden: a minimized window, one
// covered by others, one the system reports occluded. The page must send its evidence every
// 5 seconds all the same (on Linux the same is done through WebKit's settings). Chromium's
// switches (https://peter.sh/experiments/chromium-command-line-switches/, and
// content/public/common/content_switches.cc):
// - --disable-background-timer-throttling: a hidden page's timers otherwise run at most
//   once a second, with a budget that delays them further;
// - --disable-renderer-backgrounding: the page process keeps its normal priority;
// - --disable-backgrounding-occluded-windows: a covered window's page is not backgrounded;
// - CalculateNativeWinOcclusion: Windows' occlusion tracking, which marks a covered window's
//   page hidden;
// - IntensiveWakeUpThrottling: after 5 minutes hidden, timers wake at most once a minute
//   (https://chromestatus.com/feature/4718288976216064).
inline constexpr const wchar_t* kKeepRunningWhileHiddenArguments =
    L"--disable-background-timer-throttling --disable-renderer-backgrounding "
    L"--disable-backgrounding-occluded-windows "
    L"--disable-features=CalculateNativeWinOcclusion,IntensiveWakeUpThrottling";

using EnvironmentCreated = std::function<void(HRESULT result, ICoreWebView2Environment*)>;

// Starts creating the environment; `created` runs later on this thread with the outcome.
// An Error when the creation could not even start (no runtime installed, for instance).
Status create_environment(const EnvironmentFactory& factory, const std::string& app_identifier,
                          EnvironmentCreated created);

}  // namespace qorvel::webview2
