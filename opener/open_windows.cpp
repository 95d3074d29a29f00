// The open operation on Windows: ShellExecuteExW with a plain record, the
// handler's default verb and no owner window. The shell shows no box of its
// own: a failed open is its caller's to report, and a missing handler
// changes nothing the user sees.

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>
#include <wininet.h>

#include <string>

#include "opener/opener.h"
#include "shell/backend.h"
#include "shell/platform/os_error.h"
#include "shell/platform/win32/text.h"

namespace opener::detail {
namespace {

using shell::win32::widen;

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
  const std::wstring file = widen(url);
  // Past the shell's limit for an address the call cannot do what is asked.
  if (file.size() >= INTERNET_MAX_URL_LENGTH)
    return shell::fail_with(shell::platform::os_error_text(ERROR_FILENAME_EXCED_RANGE));
  ComScope com;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI;
  // A thread without a message loop cannot finish the call's work later
  // (a DDE conversation): it must be done before the call returns.
  if (!shell::Backend::loop_runs_here()) info.fMask |= SEE_MASK_NOASYNC;
  info.hwnd = nullptr;
  info.lpVerb = nullptr;
  info.lpFile = file.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return {};
  return shell::fail_with(shell::platform::last_os_error_text());
}

shell::Result<void> system_reveal(const std::vector<std::string>& paths) {
  ComScope com;
  for (const auto& p : paths) {
    PIDLIST_ABSOLUTE item = nullptr;
    HRESULT hr = SHParseDisplayName(widen(p).c_str(), nullptr, &item, 0, nullptr);
    if (FAILED(hr)) return shell::fail_with("path " + p + " does not exist");
    hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    CoTaskMemFree(item);
    if (FAILED(hr)) return shell::fail_with(shell::win32::hresult_text(hr));
  }
  return {};
}

}  // namespace opener::detail
