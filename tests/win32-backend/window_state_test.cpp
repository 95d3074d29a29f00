// What pages read of a window, against the window the backend builds.

#include "shell/win32/window_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "shell/win32/dpi.h"
#include "shell/win32/frame.h"

namespace {

using namespace shell::win32;

struct Quiet final : FrameEvents {
  void resized(RECT, bool) override {}
  void moved() override {}
  void focused() override {}
  void destroyed() override {}
};

class WindowState : public ::testing::Test {
 protected:
  void SetUp() override {
    enable_per_monitor_dpi_awareness();
    auto made =
        create_frame(FrameOptions{L"Velmora Workbay \u00e9\u0645", shell::LogicalSize{1280, 800},
                                  shell::LogicalSize{1024, 700}},
                     events);
    ASSERT_TRUE(made) << made.error().message;
    window = *made;
  }
  void TearDown() override {
    if (window) DestroyWindow(window);
  }
  Quiet events;
  HWND window = nullptr;
};

TEST_F(WindowState, SizesArePhysicalPixelsOfTheClientAreaAndTheFrame) {
  const UINT dpi = window_dpi(window);
  // The run at a raised system DPI says which one it set.
  if (const char* expected = std::getenv("VELMORA_EXPECT_DPI")) {
    ASSERT_EQ(dpi, static_cast<UINT>(std::atoi(expected)));
  }
  shell::WindowState s = read_window_state(window);
  EXPECT_EQ(s.title, "Velmora Workbay \xc3\xa9\xd9\x85");
  EXPECT_EQ(s.inner_size.width, static_cast<std::uint32_t>(physical_pixels(1280, dpi)));
  EXPECT_EQ(s.inner_size.height, static_cast<std::uint32_t>(physical_pixels(800, dpi)));
  EXPECT_DOUBLE_EQ(s.scale_factor, dpi / 96.0);
  SIZE outer = frame_size({1280, 800}, kFrameStyle, kFrameExStyle, dpi);
  EXPECT_EQ(s.outer_size.width, static_cast<std::uint32_t>(outer.cx));
  EXPECT_EQ(s.outer_size.height, static_cast<std::uint32_t>(outer.cy));
  ASSERT_TRUE(s.inner_position && s.outer_position);
  EXPECT_GT(s.inner_position->y, s.outer_position->y);  // below the caption
  EXPECT_FALSE(s.visible);                              // built hidden
  EXPECT_FALSE(s.maximized);
  EXPECT_FALSE(s.minimized);
  ASSERT_FALSE(s.monitors.empty());
  ASSERT_TRUE(s.primary_monitor);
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
         SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
       },
       &shell::WindowState::always_on_top, true},
      {"no caption", [&] { without_style(WS_CAPTION); }, &shell::WindowState::decorated, false},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(read_window_state(window).*(c.flag), c.now) << c.what;
  }
}

}  // namespace
