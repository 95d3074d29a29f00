#include "shell/win32/missing_runtime.h"

#include <commctrl.h>
#include <shellapi.h>

namespace shell::win32 {
namespace {

HRESULT CALLBACK on_dialog(HWND window, UINT note, WPARAM, LPARAM lparam, LONG_PTR) {
  if (note == TDN_HYPERLINK_CLICKED) {
    // The only link is ours; the system's handler for https opens it.
    ShellExecuteW(window, L"open", reinterpret_cast<const wchar_t*>(lparam), nullptr, nullptr,
                  SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

HRESULT show_missing_runtime_dialog(const std::wstring& product_name) {
  const std::wstring instruction = L"The WebView2 Runtime was not found";
  const std::wstring content =
      product_name +
      L" shows its pages with the Microsoft Edge WebView2 Runtime, which is not installed "
      L"for your user account. Install it from the <a href=\"" +
      kRuntimeDownloadUrl + L"\">WebView2 download page</a>, then start " + product_name +
      L" again.\n\nAn installation under another user account does not count: the runtime "
      L"must be installed for this account or for all users.";

  // Task dialogs come with Common Controls 6, which the manifest asks for.
  using TaskDialogFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  auto task_dialog = comctl ? reinterpret_cast<TaskDialogFn>(reinterpret_cast<void*>(
                                  GetProcAddress(comctl, "TaskDialogIndirect")))
                            : nullptr;
  if (!task_dialog) {
    // Without them: the same words, the address spelled out.
    std::wstring text = instruction + L".\n\n" + product_name +
                        L" needs the Microsoft Edge WebView2 Runtime, which is not installed "
                        L"for your user account. Install it from " +
                        kRuntimeDownloadUrl + L" and start " + product_name +
                        L" again.\n\nAn installation under another user account does not count.";
    return MessageBoxW(nullptr, text.c_str(), L"Error", MB_OK | MB_ICONERROR) ? S_OK : E_FAIL;
  }

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = nullptr;
  config.hInstance = GetModuleHandleW(nullptr);
  config.dwFlags = TDF_ENABLE_HYPERLINKS;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszMainInstruction = instruction.c_str();
  config.pszContent = content.c_str();
  config.nDefaultButton = IDOK;
  config.pfCallback = on_dialog;
  int button = 0;
  return task_dialog(&config, &button, nullptr, nullptr);
}

}  // namespace shell::win32
