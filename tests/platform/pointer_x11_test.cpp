// The pointer's position on a real X server: where the test moved it, as
// the toolkit's X11 backend runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "harness.h"
#include "shell/platform/pointer.h"

// Last: its macros (None, Bool) would clash with the names above.
#include <X11/Xlib.h>

namespace {

TEST(Pointer, IsWhereTheXServerHasIt) {
  e2e::XServer server(false);
  ASSERT_TRUE(server.ok());
  setenv("DISPLAY", server.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  for (auto [x, y] : {std::pair{123, 45}, std::pair{7, 301}}) {
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
    EXPECT_EQ(shell::platform::cursor_position(), (shell::platform::ScreenPoint{x, y}));
  }
  // On a Wayland session the toolkit runs on Wayland, where nobody tells,
  // even with an X server at hand; told to use X11, it does, and so does this.
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  unsetenv("GDK_BACKEND");
  EXPECT_EQ(shell::platform::cursor_position(), std::nullopt);
  setenv("GDK_BACKEND", "x11", 1);
  EXPECT_EQ(shell::platform::cursor_position(), (shell::platform::ScreenPoint{7, 301}));
  XCloseDisplay(display);
}

}  // namespace
