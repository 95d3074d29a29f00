// A WebView2Loader.dll that fails the way a broken system would, chosen by
// VELMORA_FAKE_LOADER, and writes what the program handed it (the state of
// the calling thread, its window) to the file VELMORA_FAKE_LOADER_LOG names:
//   version-error   the runtime's version cannot be read
//   create-fails    environment creation fails at once
//   create-async    environment creation completes later, with an error
//   create-never    environment creation never completes
//   controller-fails  the environment is made; its controller fails later
// Built also as a DLL without those functions (VELMORA_FAKE_LOADER_EMPTY).

// Reports through functions newer than the program's target.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#include <windows.h>

#include <cstdio>
#include <string>

#include "shell/win32/webview2.h"

#ifndef VELMORA_FAKE_LOADER_EMPTY
namespace {

std::wstring setting(const wchar_t* name) {
  wchar_t buf[1024] = {};
  DWORD n = GetEnvironmentVariableW(name, buf, 1024);
  return n && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

void log_line(const std::wstring& line) {
  std::wstring path = setting(L"VELMORA_FAKE_LOADER_LOG");
  if (path.empty()) return;
  HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::wstring text = line + L"\n";
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(f, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(f);
}

// What the program set up before it asked for the environment.
void log_caller_state(PCWSTR folder) {
  log_line(std::wstring(L"folder=") + (folder ? folder : L"(none)"));

  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  HRESULT hr = CoGetApartmentType(&type, &qualifier);
  log_line(std::wstring(L"apartment=") + (FAILED(hr) ? L"none"
                                          : type == APTTYPE_MAINSTA || type == APTTYPE_STA
                                              ? L"sta"
                                              : L"mta"));

  // Per-monitor is all Wine tells: it does not keep v2 apart from v1.
  using GetContext = HANDLE(WINAPI*)();
  using Awareness = int(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto get = reinterpret_cast<GetContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  auto awareness = reinterpret_cast<Awareness>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  constexpr int kPerMonitor = 2;
  log_line(std::wstring(L"dpi=") +
           (get && awareness
                ? (awareness(get()) == kPerMonitor ? L"per-monitor" : L"not per-monitor")
                : L"unknown"));

  // The program's window, made before the environment is asked for.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (std::wstring(name) != L"VelmoraWorkbayFrame") return TRUE;
        wchar_t title[256] = {};
        GetWindowTextW(window, title, 256);
        RECT client{};
        GetClientRect(window, &client);
        log_line(std::wstring(L"window=") + title + L" " + std::to_wstring(client.right) + L"x" +
                 std::to_wstring(client.bottom) +
                 (IsWindowVisible(window) ? L" visible" : L" hidden"));
        // Shrunk far below its minimum, as by a user (the program is
        // about to fail and destroy it anyway).
        SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        GetClientRect(window, &client);
        log_line(L"smallest=" + std::to_wstring(client.right) + L"x" +
                 std::to_wstring(client.bottom));
        return TRUE;
      },
      0);
}

ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* pending = nullptr;

void CALLBACK complete_later(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (!pending) return;
  pending->Invoke(E_ACCESSDENIED, nullptr);
  pending->Release();
  pending = nullptr;
}

// An environment that can make no controller: it notes the parent window it
// is given and fails, later, on the message loop, as the engine would.
ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* controller_pending = nullptr;

void CALLBACK fail_controller(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (!controller_pending) return;
  controller_pending->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
  controller_pending->Release();
  controller_pending = nullptr;
}

class Environment final : public ICoreWebView2Environment {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2Environment)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    wchar_t name[64] = {};
    GetClassNameW(parent, name, 64);
    log_line(std::wstring(L"controller parent=") + name);
    handler->AddRef();
    controller_pending = handler;
    SetTimer(nullptr, 0, 200, fail_controller);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                      ICoreWebView2WebResourceResponse**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return E_NOTIMPL;
  }

 private:
  LONG refs_ = 1;
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  *version = nullptr;
  if (setting(L"VELMORA_FAKE_LOADER") == L"version-error") return E_ACCESSDENIED;
  const wchar_t text[] = L"1.0.0.0";
  *version = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof text));
  std::wmemcpy(*version, text, sizeof text / sizeof text[0]);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  log_caller_state(folder);
  const std::wstring mode = setting(L"VELMORA_FAKE_LOADER");
  if (mode == L"create-never") {
    handler->AddRef();  // kept, never called
    return S_OK;
  }
  if (mode == L"controller-fails") {
    auto* environment = new Environment;
    HRESULT hr = handler->Invoke(S_OK, environment);
    environment->Release();  // the program keeps its own reference
    return hr;
  }
  if (mode == L"create-async") {
    handler->AddRef();
    pending = handler;
    SetTimer(nullptr, 0, 200, complete_later);
    return S_OK;
  }
  return E_FAIL;
}
#endif
