// What pages read of a window, against the window the backend builds.

#include "shell/win32/window_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "shell/win32/dpi.h"
#include "shell/win32/frame.h"

namespace {

using namespace shell::win32;

// Each test gets a real frame window from the fixture, reads it back through read_window_state and
// compares the answer with what Win32 itself reports or was just told to change. SetUp creates the
// frame hidden and TearDown destroys it, so no test sees another's changes. Creating a frame takes
// a receiver for its events; Quiet fills that place and ignores them, since the tests look only at
// state they read themselves.
struct Quiet final : FrameEvents {
  void resized(RECT, bool) override {}
  void moved() override {}
  void focused() override {}
  void destroyed() override {}
};

class WindowState : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the frame is created, because a window keeps the DPI awareness its thread had
    // at creation.
    enable_per_monitor_dpi_awareness();
    auto made =
        create_frame(FrameOptions{L"Velmora Workbay \u00e9\u0645", shell::LogicalSize{1280, 800},
                                  shell::LogicalSize{1024, 700}},
                     events);
    // A fatal failure here skips the test body but not TearDown, which is why TearDown checks for
    // a null window.
    ASSERT_TRUE(made) << made.error().message;
    window = *made;
  }
  void TearDown() override {
    if (window) DestroyWindow(window);
  }
  // As a member it outlives TearDown, so it still exists while DestroyWindow runs.
  Quiet events;
  HWND window = nullptr;
};

TEST_F(WindowState, SizesArePhysicalPixelsOfTheClientAreaAndTheFrame) {
  using ForWindow = UINT(WINAPI*)(HWND);
  using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  // Looked up at run time, so the test still loads on a Windows whose user32 lacks these functions
  // and can say so. The step through void* keeps compilers from warning about the function pointer
  // cast.
  auto dpi_for_window = reinterpret_cast<ForWindow>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
  auto adjust = reinterpret_cast<AdjustForDpi>(
      reinterpret_cast<void*>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
  ASSERT_TRUE(dpi_for_window && adjust) << "the system has no per-monitor DPI functions";
  const UINT dpi = dpi_for_window(window);
  // The run at a raised system DPI says which one it set.
  if (const char* expected = std::getenv("VELMORA_EXPECT_DPI")) {
    // Fatal, since every size below is computed from this DPI.
    ASSERT_EQ(dpi, static_cast<UINT>(std::atoi(expected)));
  }
  shell::WindowState s = read_window_state(window);
  // The title comes back as UTF-8: U+00E9 becomes C3 A9 and U+0645 becomes D9 85.
  EXPECT_EQ(s.title, "Velmora Workbay \xc3\xa9\xd9\x85");
  // The frame was asked for in logical pixels, 96 to the inch: at 144 DPI, 1280 by 800 becomes
  // 1920 by 1200.
  const int width = MulDiv(1280, static_cast<int>(dpi), 96);
  const int height = MulDiv(800, static_cast<int>(dpi), 96);
  EXPECT_EQ(s.inner_size.width, static_cast<std::uint32_t>(width));
  EXPECT_EQ(s.inner_size.height, static_cast<std::uint32_t>(height));
  EXPECT_DOUBLE_EQ(s.scale_factor, dpi / 96.0);
  // The frame the system puts round that client area, with the window's
  // own styles.
  RECT outer{0, 0, width, height};
  // Grows the rectangle outwards from the client area, so left and top may turn negative and the
  // size has to be taken as a difference.
  ASSERT_TRUE(adjust(&outer, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi));
  EXPECT_EQ(s.outer_size.width, static_cast<std::uint32_t>(outer.right - outer.left));
  EXPECT_EQ(s.outer_size.height, static_cast<std::uint32_t>(outer.bottom - outer.top));
  ASSERT_TRUE(s.inner_position && s.outer_position);
  EXPECT_GT(s.inner_position->y, s.outer_position->y);  // below the caption
  EXPECT_FALSE(s.visible);                              // built hidden
  EXPECT_FALSE(s.maximized);
  EXPECT_FALSE(s.minimized);
  ASSERT_FALSE(s.monitors.empty());
  ASSERT_TRUE(s.primary_monitor);
  // Windows puts the primary monitor's top left corner at the origin of the virtual screen.
  EXPECT_EQ(s.primary_monitor->position.x, 0);
  EXPECT_EQ(s.primary_monitor->position.y, 0);
  EXPECT_GT(s.primary_monitor->size.width, 0u);
}

TEST_F(WindowState, ShownMaximizedAndMinimized) {
  ShowWindow(window, SW_SHOWNORMAL);
  shell::WindowState shown = read_window_state(window);
  EXPECT_TRUE(shown.visible);
  EXPECT_TRUE(shown.current_monitor);
  ShowWindow(window, SW_MAXIMIZE);
  shell::WindowState maximized = read_window_state(window);
  EXPECT_TRUE(maximized.maximized);
  EXPECT_FALSE(maximized.minimized);
  EXPECT_GE(maximized.inner_size.width, shown.inner_size.width);
  // Minimized straight from the maximized state: the two flags must not both be set, even though
  // restoring would maximize it again.
  ShowWindow(window, SW_MINIMIZE);
  shell::WindowState minimized = read_window_state(window);
  EXPECT_TRUE(minimized.minimized);
  EXPECT_FALSE(minimized.maximized);
}

// Each switch of the window's, as the system keeps it, read back.
TEST_F(WindowState, TheWindowsSwitches) {
  shell::WindowState plain = read_window_state(window);
  for (bool shell::WindowState::*flag :
       {&shell::WindowState::decorated, &shell::WindowState::resizable,
        &shell::WindowState::maximizable, &shell::WindowState::minimizable,
        &shell::WindowState::closable, &shell::WindowState::enabled})
    EXPECT_TRUE(plain.*flag);
  EXPECT_FALSE(plain.always_on_top);

  auto without_style = [&](LONG_PTR bits) {
    // Clears only the given bits and leaves the other styles as they are.
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) & ~bits);
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    bool shell::WindowState::*flag;
    bool now;
  } cases[] = {
      {"no thick frame", [&] { without_style(WS_THICKFRAME); }, &shell::WindowState::resizable,
       false},
      {"no maximize box", [&] { without_style(WS_MAXIMIZEBOX); }, &shell::WindowState::maximizable,
       false},
      {"no minimize box", [&] { without_style(WS_MINIMIZEBOX); }, &shell::WindowState::minimizable,
       false},
      {"close greyed",
       [&] { EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED); },
       &shell::WindowState::closable, false},
      {"disabled", [&] { EnableWindow(window, FALSE); }, &shell::WindowState::enabled, false},
      {"topmost",
       [&] {
         // The zeros for position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE; only
         // the stacking order changes.
         SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
       },
       &shell::WindowState::always_on_top, true},
      {"no caption", [&] { without_style(WS_CAPTION); }, &shell::WindowState::decorated, false},
  };
  // The changes add up on one window, so each case checks just the flag it changed.
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(read_window_state(window).*(c.flag), c.now) << c.what;
  }
}

}  // namespace
