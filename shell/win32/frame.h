#pragma once

// The top-level window that holds a web view: sized in logical pixels at its
// monitor's DPI, with a minimum client size, following DPI changes. What
// fills it is told of every change through FrameEvents.

#include <optional>
#include <string>

#include <windows.h>

#include "shell/context.h"
#include "shell/result.h"
#include "shell/window.h"

namespace shell::win32 {

class FrameEvents {
 public:
  virtual ~FrameEvents() = default;
  // The client area changed size (also on minimise and restore).
  virtual void resized(RECT client, bool minimized) = 0;
  // The window moved on the screen.
  virtual void moved() = 0;
  // The window got the keyboard focus; its content should take it.
  virtual void focused() = 0;
  // The user or the system asks the window to close (WM_CLOSE). True: the
  // content takes the request and destroys the window once it may; false:
  // the window goes at once.
  virtual bool close_requested() { return false; }
  // The window is being destroyed (WM_DESTROY, its children still there);
  // the last call.
  virtual void destroyed() = 0;
};

struct FrameOptions {
  std::wstring title;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  // Shown as the window's big and small icon; none leaves the system's.
  std::optional<Icon> icon = std::nullopt;
};

inline constexpr DWORD kFrameStyle = WS_OVERLAPPEDWINDOW;
inline constexpr DWORD kFrameExStyle = 0;

// Creates the window, hidden, sized for its DPI. `events` must outlive it.
Result<HWND> create_frame(const FrameOptions& options, FrameEvents& events);

}  // namespace shell::win32
