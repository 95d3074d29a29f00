#pragma once

// What pages may read of a top-level window, as the system reports it.

#include <windows.h>

#include "shell/backend.h"

namespace shell::win32 {

// Sizes and positions in physical pixels (the process is per-monitor
// aware); the scale factor from the window's DPI. On the window's thread.
WindowState read_window_state(HWND window);

}  // namespace shell::win32
