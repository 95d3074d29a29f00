// The stand-in's record of the program's start, and the failures of the
// runtime and the system that the program meets before it has a window.
//
// Loaded with the program (the tests load it at the program's entry point,
// before any of its code runs), it watches two of the program's imports:
//   GetSystemMetrics   each large-icon size read, with the calling
//                      thread's DPI awareness at that moment: the system
//                      answers an unaware thread in 96-DPI units
//   GetProcAddress     SetProcessDpiAwarenessContext, logged when called;
//                      TaskDialogIndirect, failing when the script asks
//   SHGetKnownFolderPath  the local application data folder the script
//                      gives, as a folder redirected elsewhere reads
// Script members (the same file as the stand-in's):
//   "task_dialog": "fails"
//   "local_app_data": P
//   "environment_error": "file-not-found" | "product-uninstalled",
//   "environment_error_later": B     through the completion handler

#include "standin_startup.h"

#include <windows.h>

#include <shlobj.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using nlohmann::json;

std::wstring setting(const wchar_t* name) {
  wchar_t buf[1024] = {};
  DWORD n = GetEnvironmentVariableW(name, buf, 1024);
  return n && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

std::string read_file(const std::wstring& path) {
  std::string text;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return text;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
  CloseHandle(f);
  return text;
}

const json& script() {
  static const json doc = [] {
    json j = json::parse(read_file(setting(L"VELMORA_STANDIN_SCRIPT")), nullptr, false);
    return j.is_object() ? j : json::object();
  }();
  return doc;
}

// The same log as the stand-in's, in the same form; these lines come before
// its script starts.
void log_event(json line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  line["step"] = -1;
  line["thread"] = GetCurrentThreadId();
  const std::wstring path = setting(L"VELMORA_STANDIN_LOG");
  if (path.empty()) return;
  HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
}

template <class F>
F user32(const char* name) {
  return reinterpret_cast<F>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The calling thread's awareness, as the system sizes things for it.
const char* thread_awareness() {
  using GetContext = HANDLE(WINAPI*)();
  using Awareness = int(WINAPI*)(HANDLE);
  static const auto get = user32<GetContext>("GetThreadDpiAwarenessContext");
  static const auto awareness = user32<Awareness>("GetAwarenessFromDpiAwarenessContext");
  if (!get || !awareness) return "unknown";
  switch (awareness(get())) {
    case 0:
      return "unaware";
    case 1:
      return "system";
    case 2:
      return "per-monitor";
    default:
      return "unknown";
  }
}

// ---- the watched imports ------------------------------------------------------

using MetricsFn = int(WINAPI*)(int);
using ProcFn = FARPROC(WINAPI*)(HMODULE, LPCSTR);
using SetContextFn = BOOL(WINAPI*)(HANDLE);
MetricsFn real_metrics = nullptr;
ProcFn real_proc = nullptr;
SetContextFn real_set_context = nullptr;

int WINAPI watched_metrics(int index) {
  const int value = real_metrics(index);
  if (index == SM_CXICON || index == SM_CYICON)
    log_event({{"kind", "system_metric"},
               {"index", index},
               {"value", value},
               {"awareness", thread_awareness()}});
  return value;
}

BOOL WINAPI watched_set_context(HANDLE context) {
  const BOOL ok = real_set_context(context);
  const DWORD error = GetLastError();
  log_event({{"kind", "dpi_awareness_set"},
             {"context", static_cast<std::int64_t>(reinterpret_cast<INT_PTR>(context))},
             {"result", ok != FALSE},
             {"awareness", thread_awareness()}});
  SetLastError(error);
  return ok;
}

// Win32's TaskDialogIndirect: "Returns one of the following values:
// S_OK ... E_OUTOFMEMORY There is insufficient memory to complete the
// operation. E_INVALIDARG ... E_FAIL The operation failed." A system short
// of memory (or of the control's resources) fails it after all.
HRESULT WINAPI failing_task_dialog(const void*, int*, int*, BOOL*) {
  log_event({{"kind", "task_dialog_failed"}});
  return E_OUTOFMEMORY;
}

FARPROC WINAPI watched_proc(HMODULE module, LPCSTR name) {
  FARPROC found = real_proc(module, name);
  // An ordinal is no name.
  if (!found || reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF) return found;
  if (lstrcmpA(name, "SetProcessDpiAwarenessContext") == 0) {
    real_set_context = reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(found));
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&watched_set_context));
  }
  if (lstrcmpA(name, "TaskDialogIndirect") == 0 && script().value("task_dialog", "") == "fails")
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&failing_task_dialog));
  return found;
}

// Win32's SHSetKnownFolderPath "Redirects a known folder to a new
// location", any path the user may write: a per-user folder such as the
// local application data can live on a network share, and
// SHGetKnownFolderPath then answers that path.
using KnownFolderFn = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
KnownFolderFn real_known_folder = nullptr;

HRESULT WINAPI watched_known_folder(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path) {
  const std::string redirected = script().value("local_app_data", "");
  if (redirected.empty() || !path || !IsEqualGUID(id, FOLDERID_LocalAppData))
    return real_known_folder(id, flags, token, path);
  const int n = MultiByteToWideChar(CP_UTF8, 0, redirected.c_str(), -1, nullptr, 0);
  *path = static_cast<PWSTR>(CoTaskMemAlloc(static_cast<SIZE_T>(n) * sizeof(wchar_t)));
  if (!*path) return E_OUTOFMEMORY;
  MultiByteToWideChar(CP_UTF8, 0, redirected.c_str(), -1, *path, n);
  return S_OK;
}

// Points the program's import `name` from `dll` at `watcher`; the real
// function goes to `real`.
template <class F>
bool watch_import(const char* dll, const char* name, F watcher, F& real) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return false;
  bool found = false;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name;
       ++d) {
    if (lstrcmpiA(reinterpret_cast<char*>(base + d->Name), dll) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
        base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<char*>(by_name->Name), name) != 0) continue;
      DWORD old = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old))
        continue;
      real = reinterpret_cast<F>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(watcher);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      found = true;
    }
  }
  return found;
}

// ---- environment creation that fails --------------------------------------------

// A completion handed to the loop of the thread that asked, as the engine
// hands its completions.
ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* pending = nullptr;
HRESULT pending_error = S_OK;

void CALLBACK complete_later(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (auto* handler = pending) {
    pending = nullptr;
    handler->Invoke(pending_error, nullptr);
    handler->Release();
  }
}

}  // namespace

// WebView2.idl 8568-8570: "If the Webview depends upon an installed WebView2
// Runtime version and it is uninstalled, any subsequent creation fails with
// `HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED)`", and 8582-8594, the
// errors "that can be returned from `CreateCoreWebView2EnvironmentWithOptions`":
// "`HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)` | Could not find Edge
// installation." The completion handler's `errorCode` (8374) carries the
// same where the failure is found later.
std::optional<HRESULT> scripted_environment_failure(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, PCWSTR data_folder) {
  // 8595: "`HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)` | User data folder cannot
  // be created because a file with the same name already exists."
  if (data_folder) {
    const DWORD attributes = GetFileAttributesW(data_folder);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      log_event({{"kind", "environment_failed"}, {"error", "file-exists"}, {"later", false}});
      return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    }
  }
  const std::string error = script().value("environment_error", "");
  HRESULT hr = S_OK;
  if (error == "file-not-found") hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (error == "product-uninstalled") hr = HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
  if (hr == S_OK) return std::nullopt;
  const bool later = script().value("environment_error_later", false);
  log_event({{"kind", "environment_failed"}, {"error", error}, {"later", later}});
  if (!later) return hr;
  handler->AddRef();
  pending = handler;
  pending_error = hr;
  SetTimer(nullptr, 0, 20, complete_later);
  return S_OK;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    watch_import("user32.dll", "GetSystemMetrics", &watched_metrics, real_metrics);
    watch_import("kernel32.dll", "GetProcAddress", &watched_proc, real_proc);
    watch_import("shell32.dll", "SHGetKnownFolderPath", &watched_known_folder, real_known_folder);
  }
  return TRUE;
}
