#include "shell/platform/pointer.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string_view>

namespace shell::platform {
namespace {

// The toolkit picks Wayland where a session offers it, unless told X11;
// Wayland gives no client the pointer's place on the screen.
bool x11_session() {
  const char* backend = std::getenv("GDK_BACKEND");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  if (!x11 || !*x11) return false;
  if (backend && std::string_view(backend).starts_with("x11")) return true;
  return !wayland || !*wayland;
}

}  // namespace

std::optional<ScreenPoint> cursor_position() {
  if (!x11_session()) return std::nullopt;
  // A connection of its own: the call may come from any thread.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  const Bool on_screen =
      XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
  XCloseDisplay(display);
  if (!on_screen) return std::nullopt;
  return ScreenPoint{x, y};
}

}  // namespace shell::platform
