#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace shell::win32 {

// UTF-8 to UTF-16 and back; malformed input becomes U+FFFD rather than an
// error, since every text here is ours or the engine's.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// "HRESULT 0x80070002" and "Windows error 126", for error texts.
std::string hresult_text(HRESULT hr);
std::string win32_error_text(DWORD code);

}  // namespace shell::win32
