// The open operation on Windows: ShellExecuteExW with a plain record, the
// handler's default verb and no owner window.

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "opener/opener.h"
#include "shell/os_error.h"

namespace opener::detail {
namespace {

std::wstring wide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

// The shell may hand the call to extensions that need COM on this thread.
struct ComScope {
  ComScope() : hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
  HRESULT hr;
};

}  // namespace

shell::Result<void> system_open(const std::string& url) {
  ComScope com;
  const std::wstring file = wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = 0;
  info.hwnd = nullptr;
  info.lpVerb = nullptr;
  info.lpFile = file.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return {};
  return shell::fail_with(shell::os_error_text(GetLastError()));
}

shell::Result<void> system_reveal(const std::vector<std::string>& paths) {
  ComScope com;
  for (const auto& p : paths) {
    PIDLIST_ABSOLUTE item = nullptr;
    HRESULT hr = SHParseDisplayName(wide(p).c_str(), nullptr, &item, 0, nullptr);
    if (FAILED(hr)) return shell::fail_with("path " + p + " does not exist");
    hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    CoTaskMemFree(item);
    if (FAILED(hr)) return shell::fail_with(shell::os_error_text(static_cast<DWORD>(hr)));
  }
  return {};
}

}  // namespace opener::detail
