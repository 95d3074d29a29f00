#include "shell/win32/window_state.h"

#include <string>

#include "shell/win32/dpi.h"
#include "shell/win32/text.h"

namespace shell::win32 {
namespace {

MonitorInfo monitor_info(HMONITOR monitor) {
  MonitorInfo m;
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) {
    m.name = narrow(info.szDevice);
    const RECT& r = info.rcMonitor;
    m.size = {static_cast<std::uint32_t>(r.right - r.left),
              static_cast<std::uint32_t>(r.bottom - r.top)};
    m.position = {r.left, r.top};
  }
  m.scale_factor = static_cast<double>(monitor_dpi(monitor)) / kBaseDpi;
  return m;
}

bool dark_apps_theme() {
  DWORD light = 1, size = sizeof light;
  LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0;
}

}  // namespace

WindowState read_window_state(HWND window) {
  WindowState s;
  const int length = GetWindowTextLengthW(window);
  if (length > 0) {
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, title.data(), length + 1);
    title.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    s.title = narrow(title);
  }
  RECT client{}, outer{};
  GetClientRect(window, &client);
  GetWindowRect(window, &outer);
  s.inner_size = {static_cast<std::uint32_t>(client.right - client.left),
                  static_cast<std::uint32_t>(client.bottom - client.top)};
  s.outer_size = {static_cast<std::uint32_t>(outer.right - outer.left),
                  static_cast<std::uint32_t>(outer.bottom - outer.top)};
  POINT origin{0, 0};
  if (ClientToScreen(window, &origin)) s.inner_position = PhysicalPosition{origin.x, origin.y};
  s.outer_position = PhysicalPosition{outer.left, outer.top};
  s.scale_factor = static_cast<double>(window_dpi(window)) / kBaseDpi;
  s.theme = dark_apps_theme() ? "dark" : "light";

  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  const LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  s.maximized = IsZoomed(window) != FALSE;
  s.minimized = IsIconic(window) != FALSE;
  s.focused = GetForegroundWindow() == window;
  s.visible = IsWindowVisible(window) != FALSE;
  s.decorated = (style & WS_CAPTION) == WS_CAPTION;
  s.resizable = (style & WS_THICKFRAME) != 0;
  s.maximizable = (style & WS_MAXIMIZEBOX) != 0;
  s.minimizable = (style & WS_MINIMIZEBOX) != 0;
  HMENU menu = GetSystemMenu(window, FALSE);
  const UINT close_state = menu ? GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) : 0xFFFFFFFF;
  s.closable = close_state != 0xFFFFFFFF && (close_state & (MF_GRAYED | MF_DISABLED)) == 0;
  s.enabled = IsWindowEnabled(window) != FALSE;
  s.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;

  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM state) -> BOOL {
        reinterpret_cast<WindowState*>(state)->monitors.push_back(monitor_info(monitor));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  if (HMONITOR current = MonitorFromWindow(window, MONITOR_DEFAULTTONULL))
    s.current_monitor = monitor_info(current);
  const POINT zero{0, 0};
  if (HMONITOR primary = MonitorFromPoint(zero, MONITOR_DEFAULTTOPRIMARY))
    s.primary_monitor = monitor_info(primary);
  return s;
}

}  // namespace shell::win32
