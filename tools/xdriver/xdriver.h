#pragma once

// Drives an X display from the outside, as a user and a window manager
// would see the program: its windows, their hints, resize and close
// requests, screenshots.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Xlib's own name for Display, so that this header needs no Xlib.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
struct _XDisplay;

namespace xdriver {

struct Size {
  int width = 0;
  int height = 0;
};

class Display {
 public:
  explicit Display(const std::string& name);
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  bool ok() const { return dpy_ != nullptr; }

  // Viewable top-level client windows whose _NET_WM_PID is `pid`.
  std::vector<unsigned long> windows_of(pid_t pid);
  // Waits until `pid` shows a window; none after the timeout.
  std::optional<unsigned long> wait_window(pid_t pid, std::chrono::milliseconds timeout);

  std::string title(unsigned long window);
  Size size(unsigned long window);
  std::optional<Size> min_size(unsigned long window);
  // Sizes of the images in _NET_WM_ICON.
  std::vector<Size> icon_sizes(unsigned long window);
  // The window manager named on the root window, if one runs.
  bool has_window_manager();

  void request_resize(unsigned long window, int width, int height);
  // Asks the window to close, as a window manager's close button does.
  void request_close(unsigned long window);
  // A real click through the X server (XTEST) at `x`, `y` of `window`, with
  // modifier keys held: as a user's mouse and keyboard would give it.
  struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
  };
  bool click(unsigned long window, int x, int y, unsigned button, Modifiers modifiers);
  // A real key press (XTEST) of the key X names `keysym` ("F5", "Left",
  // "plus", "a") with modifier keys held, into `window`, which is given the
  // input focus first. Shift is held too where the keymap puts the key on
  // its second level.
  bool key(unsigned long window, const std::string& keysym, Modifiers modifiers);

  // Saves the window's content as a PNG file.
  bool screenshot(unsigned long window, const std::string& png_path);

  // Waits until the window's size stops changing (or the timeout).
  Size settled_size(unsigned long window, std::chrono::milliseconds timeout);

 private:
  unsigned long atom(const char* name);
  ::_XDisplay* dpy_ = nullptr;
};

}  // namespace xdriver
