#pragma once

// DPI handling that also runs on systems older than the functions it
// prefers: each newer function is looked up at run time.

#include <string>

#include <windows.h>

#include "shell/window.h"

namespace shell::win32 {

inline constexpr UINT kBaseDpi = 96;

// Makes the process per-monitor DPI aware (v2 where the system has it), if
// start-up has not already; tells which way succeeded, or why none did.
std::string enable_per_monitor_dpi_awareness();

// The DPI the window is shown at.
UINT window_dpi(HWND window);

// The DPI of a monitor (the system's DPI where monitors have none of their own).
UINT monitor_dpi(HMONITOR monitor);

// Logical pixels at `dpi`, rounded to whole physical pixels.
int physical_pixels(double logical, UINT dpi);

// The outer size of a window with `style` whose client area is `client`
// logical pixels at `dpi`.
SIZE frame_size(LogicalSize client, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace shell::win32
