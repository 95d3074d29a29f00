#include "shell/platform/process.h"

#include <windows.h>

#include "shell/platform/win32/system_function.h"
#include "shell/platform/win32/text.h"

namespace shell::platform {
namespace {

// Not in older SDK headers; the values are fixed by the system.
using DpiContext = HANDLE;
const DpiContext kPerMonitorAwareV2 = reinterpret_cast<DpiContext>(static_cast<INT_PTR>(-4));
const DpiContext kPerMonitorAware = reinterpret_cast<DpiContext>(static_cast<INT_PTR>(-3));
constexpr int kProcessPerMonitorDpiAware = 2;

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

// Per-monitor v2 where the system has it, else the best it has.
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

}  // namespace

std::string prepare_process() {
  static const std::string done = enable_per_monitor_dpi_awareness();
  return done;
}

void tell_failure(std::string_view caption, std::string_view text) {
  // Task-modal with no owner: start-up may end before any window is made.
  MessageBoxW(nullptr, win32::widen(text).c_str(), win32::widen(caption).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
}

}  // namespace shell::platform
