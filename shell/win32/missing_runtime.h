#pragma once

#include <string>

#include <windows.h>

namespace shell::win32 {

inline constexpr wchar_t kRuntimeDownloadUrl[] =
    L"https://developer.microsoft.com/microsoft-edge/webview2/";

// The error text of a window that cannot be built for want of a runtime.
inline constexpr char kRuntimeMissing[] =
    "the WebView2 Runtime is not installed for the current user";

// Tells the user, in a modal task dialog with no owner, that the WebView2
// Runtime must be installed, with a link to its download page. Returns
// when the dialog is closed; the error when it could not be shown.
HRESULT show_missing_runtime_dialog(const std::wstring& product_name);

}  // namespace shell::win32
