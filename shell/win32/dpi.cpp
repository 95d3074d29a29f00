#include "shell/win32/dpi.h"

#include <cmath>

#include "shell/platform/process.h"
#include "shell/platform/win32/system_function.h"

namespace shell::win32 {
namespace {

constexpr int kMdtEffectiveDpi = 0;

using platform::system_function;

}  // namespace

std::string enable_per_monitor_dpi_awareness() {
  return platform::prepare_process();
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
