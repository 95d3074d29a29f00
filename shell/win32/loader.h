#pragma once

// WebView2Loader.dll, loaded explicitly from the program's folder (MinGW
// cannot link the SDK's static loader), and what it says about the runtime.

#include <optional>
#include <string>

#include "shell/result.h"
#include "shell/win32/webview2.h"

namespace shell::win32 {

inline constexpr wchar_t kLoaderDll[] = L"WebView2Loader.dll";

struct Loader {
  using CreateEnvironment =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

  CreateEnvironment create_environment = nullptr;
  AvailableVersion available_version = nullptr;
};

// Loads the DLL next to the executable; the error names what failed.
Result<Loader> load_loader();

// The installed runtime's version; nothing when no runtime is installed for
// this user; an error when the loader could not tell.
Result<std::optional<std::string>> installed_runtime(const Loader& loader);

}  // namespace shell::win32
