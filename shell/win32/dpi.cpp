#include "shell/win32/dpi.h"

#include <cmath>

namespace shell::win32 {
namespace {

// Not in older SDK headers; the values are fixed by the system.
using DpiContext = HANDLE;
const DpiContext kPerMonitorAwareV2 = reinterpret_cast<DpiContext>(static_cast<INT_PTR>(-4));
const DpiContext kPerMonitorAware = reinterpret_cast<DpiContext>(static_cast<INT_PTR>(-3));
constexpr int kProcessPerMonitorDpiAware = 2;
constexpr int kMdtEffectiveDpi = 0;

template <class F>
F system_function(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  // System folder only; systems without that flag refuse it and search as usual.
  if (!m) m = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!m && GetLastError() == ERROR_INVALID_PARAMETER) m = LoadLibraryExW(module, nullptr, 0);
  if (!m) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

}  // namespace

// The process's awareness as it stands, for the log.
std::string current_awareness() {
  using GetContext = DpiContext(WINAPI*)();
  using Awareness = int(WINAPI*)(DpiContext);
  auto get = system_function<GetContext>(L"user32.dll", "GetThreadDpiAwarenessContext");
  auto awareness = system_function<Awareness>(L"user32.dll", "GetAwarenessFromDpiAwarenessContext");
  if (!get || !awareness) return "unknown";
  switch (awareness(get())) {
    case 0:
      return "unaware";
    case 1:
      return "system-wide";
    case 2:
      return "per-monitor";
    default:
      return "unknown";
  }
}

std::string enable_per_monitor_dpi_awareness() {
  // Each function refuses with "access denied" once the awareness is set
  // (by the manifest, the system or an earlier call); then it stays as is.
  using SetContext = BOOL(WINAPI*)(DpiContext);
  if (auto set = system_function<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    if (set(kPerMonitorAwareV2)) return "per-monitor v2";
    // Systems before v2 refuse it as an invalid parameter.
    if (GetLastError() != ERROR_ACCESS_DENIED && set(kPerMonitorAware)) return "per-monitor";
    if (GetLastError() == ERROR_ACCESS_DENIED) return current_awareness() + " (set before)";
  }
  using SetAwareness = HRESULT(WINAPI*)(int);
  if (auto set = system_function<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
    HRESULT hr = set(kProcessPerMonitorDpiAware);
    if (SUCCEEDED(hr)) return "per-monitor (shcore)";
    if (hr == E_ACCESSDENIED) return current_awareness() + " (set before)";
  }
  using SetAware = BOOL(WINAPI*)();
  if (auto set = system_function<SetAware>(L"user32.dll", "SetProcessDPIAware")) {
    if (set()) return "system-wide";
  }
  return "unchanged: no DPI awareness function succeeded";
}

UINT window_dpi(HWND window) {
  using ForWindow = UINT(WINAPI*)(HWND);
  if (auto get = system_function<ForWindow>(L"user32.dll", "GetDpiForWindow")) {
    if (UINT dpi = get(window)) return dpi;
  }
  using ForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  if (auto get = system_function<ForMonitor>(L"shcore.dll", "GetDpiForMonitor")) {
    UINT x = 0, y = 0;
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (SUCCEEDED(get(monitor, kMdtEffectiveDpi, &x, &y)) && x) return x;
  }
  UINT dpi = 0;
  if (HDC dc = GetDC(window)) {
    dpi = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSX));
    ReleaseDC(window, dc);
  }
  return dpi ? dpi : kBaseDpi;
}

UINT monitor_dpi(HMONITOR monitor) {
  using ForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  if (auto get = system_function<ForMonitor>(L"shcore.dll", "GetDpiForMonitor")) {
    UINT x = 0, y = 0;
    if (SUCCEEDED(get(monitor, kMdtEffectiveDpi, &x, &y)) && x) return x;
  }
  UINT dpi = 0;
  if (HDC dc = GetDC(nullptr)) {
    dpi = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSX));
    ReleaseDC(nullptr, dc);
  }
  return dpi ? dpi : kBaseDpi;
}

int physical_pixels(double logical, UINT dpi) {
  return static_cast<int>(std::lround(logical * dpi / kBaseDpi));
}

SIZE frame_size(LogicalSize client, DWORD style, DWORD ex_style, UINT dpi) {
  RECT r{0, 0, physical_pixels(client.width, dpi), physical_pixels(client.height, dpi)};
  using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  auto adjust = system_function<AdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (!adjust || !adjust(&r, style, FALSE, ex_style, dpi))
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace shell::win32
