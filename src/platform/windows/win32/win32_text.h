#pragma once
// UTF-8 <-> UTF-16 for Win32's wide-character calls, and the system's text for an error code.

#include <windows.h>

#include <string>
#include <string_view>

namespace qorvel::win32 {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The system's description of `code` (FormatMessageW), without the trailing line break;
// "error N" when the system has none.
std::string error_text(DWORD code);

// error_text(GetLastError()).
std::string last_error_text();

}  // namespace qorvel::win32
