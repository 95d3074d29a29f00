#include "shell/win32/missing_runtime.h"

#include <commctrl.h>
#include <shellapi.h>

#include "shell/log.h"
#include "shell/win32/text.h"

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

// The link's label followed by its address, for a box that has no links.
std::wstring without_markup(const std::wstring& content) {
  const std::wstring open = L"<a href=\"", close = L"</a>";
  std::wstring out = content;
  for (std::size_t at = out.find(open); at != std::wstring::npos; at = out.find(open, at)) {
    const std::size_t url_end = out.find(L"\">", at + open.size());
    const std::size_t label_end =
        url_end == std::wstring::npos ? url_end : out.find(close, url_end);
    if (label_end == std::wstring::npos) break;
    const std::wstring url = out.substr(at + open.size(), url_end - at - open.size());
    const std::wstring label = out.substr(url_end + 2, label_end - url_end - 2);
    std::wstring plain = label;
    plain.append(L" (").append(url).append(L")");
    out.replace(at, label_end + close.size() - at, plain);
    at += plain.size();
  }
  return out;
}

using TaskDialogFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

HRESULT show_task_dialog(TaskDialogFn task_dialog, const std::wstring& instruction,
                         const std::wstring& content) {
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

HRESULT show_message_box(const std::wstring& text) {
  if (MessageBoxW(nullptr, text.c_str(), L"Error", MB_OK | MB_ICONERROR)) return S_OK;
  DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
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
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  auto task_dialog = comctl ? reinterpret_cast<TaskDialogFn>(reinterpret_cast<void*>(
                                  GetProcAddress(comctl, "TaskDialogIndirect")))
                            : nullptr;
  if (task_dialog) {
    if (HRESULT hr = show_task_dialog(task_dialog, instruction, content); SUCCEEDED(hr)) return hr;
  }
  // Without them, or when the dialog cannot be made: the same words in a
  // message box, the link written out.
  return show_message_box(instruction + L".\n\n" + without_markup(content));
}

bool reports_runtime_missing(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
         hr == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
}

Error runtime_missing(const std::wstring& product_name) {
  if (HRESULT hr = show_missing_runtime_dialog(product_name); FAILED(hr))
    log::warning("the missing-runtime dialog could not be shown: " + hresult_text(hr));
  return Error{.message = kRuntimeMissing, .shown = true};
}

void show_broken_installation(const std::wstring& product_name, const std::string& why) {
  const std::wstring text = product_name + L" cannot start: " + widen(why) + L"\n\nInstall " +
                            product_name + L" again to repair it.";
  if (HRESULT hr = show_message_box(text); FAILED(hr))
    log::warning("the broken installation could not be shown: " + hresult_text(hr));
}

}  // namespace shell::win32
