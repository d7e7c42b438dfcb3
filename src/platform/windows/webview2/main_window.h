#pragma once
// The Win32 window "main": a title bar with a system menu and a minimize button, and no
// sizing border or maximize button unless the settings ask for them; its client area is
// the settings' size in logical pixels, scaled for the monitor it is on. Not here: what the
// window's messages do (window_shell.cpp).

#include <windows.h>

#include <string>

#include "lib/host_config.h"
#include "lib/result.h"

namespace qorvel::webview2 {

// The window's class name: one per application identifier, by which a second start finds
// the first one's window.
std::wstring main_window_class(const std::string& app_identifier);

// Registers the window class `window_class` and creates the window, hidden, with
// `window_proc` and `create_param` (WM_NCCREATE's lpCreateParams).
Result<HWND> create_main_window(const WindowSettings& settings, const std::wstring& window_class,
                                WNDPROC window_proc, void* create_param);

// Sizes `window` so that its client area is the settings' size at `dpi`.
void fit_client_area(HWND window, const WindowSettings& settings, UINT dpi);

}  // namespace qorvel::webview2
