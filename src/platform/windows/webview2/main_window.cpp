#include "platform/windows/webview2/main_window.h"

#include <string>

#include "platform/windows/win32/win32_text.h"

namespace qorvel::webview2 {
namespace {

constexpr WORD kIconGroupId = 32512;
constexpr int kLogicalDpi = 96;

DWORD window_style(const WindowSettings& settings) {
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
  if (settings.closable) {
    style |= WS_SYSMENU;
  }
  if (settings.minimizable) {
    style |= WS_MINIMIZEBOX;
  }
  if (settings.maximizable) {
    style |= WS_MAXIMIZEBOX;
  }
  if (settings.resizable) {
    style |= WS_THICKFRAME;
  }
  return style;
}

}  // namespace

std::wstring main_window_class(const std::string& app_identifier) {
  return L"QorvelMainWindow:" + win32::to_wide(app_identifier);
}

Result<HWND> create_main_window(const WindowSettings& settings, const std::wstring& window_class,
                                WNDPROC window_proc, void* create_param) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW registered{};
  registered.cbSize = sizeof registered;
  registered.lpfnWndProc = window_proc;
  registered.hInstance = instance;
  registered.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  registered.hIcon = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconGroupId), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  registered.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconGroupId),
                                                     IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                     GetSystemMetrics(SM_CYSMICON), 0));
  registered.lpszClassName = window_class.c_str();
  if (RegisterClassExW(&registered) == 0) {
    return Error{"the window class could not be registered: " + win32::last_error_text()};
  }
  const std::wstring title = win32::to_wide(settings.title);
  HWND window = CreateWindowExW(0, window_class.c_str(), title.c_str(), window_style(settings),
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                nullptr, instance, create_param);
  if (window == nullptr) {
    return Error{"the window could not be created: " + win32::last_error_text()};
  }
  // The inner size is in logical pixels: scaled for the monitor the system put it on.
  fit_client_area(window, settings, GetDpiForWindow(window));
  return window;
}

void fit_client_area(HWND window, const WindowSettings& settings, UINT dpi) {
  RECT frame{0, 0, MulDiv(static_cast<int>(settings.width), static_cast<int>(dpi), kLogicalDpi),
             MulDiv(static_cast<int>(settings.height), static_cast<int>(dpi), kLogicalDpi)};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace qorvel::webview2
