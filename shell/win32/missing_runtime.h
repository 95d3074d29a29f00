#pragma once

#include <string>

#include <windows.h>

#include "shell/result.h"

namespace shell::win32 {

inline constexpr wchar_t kRuntimeDownloadUrl[] =
    L"https://developer.microsoft.com/microsoft-edge/webview2/";

// The error text of a window that cannot be built for want of a runtime.
inline constexpr char kRuntimeMissing[] =
    "the WebView2 Runtime is not installed for the current user";

// Tells the user, in a modal task dialog with no owner, that the WebView2
// Runtime must be installed, with a link to its download page; where no task
// dialog can be shown, in a message box with the same words. Returns when
// it is closed; the error when neither could be shown.
HRESULT show_missing_runtime_dialog(const std::wstring& product_name);

// Whether the engine's failure to start says that no runtime is installed
// for this user (none found, or the one in use uninstalled).
bool reports_runtime_missing(HRESULT hr);

// The missing-runtime path: the dialog, then the failure the window's build
// ends with.
Error runtime_missing(const std::wstring& product_name);

// Tells the user, in a message box with no owner, why the program cannot
// start when its own files are broken: a program without a console shows
// its standard error to nobody.
void show_broken_installation(const std::wstring& product_name, const std::string& why);

}  // namespace shell::win32
