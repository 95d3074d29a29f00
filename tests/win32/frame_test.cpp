// The backend's window without its web view: sizes in logical pixels at the
// window's DPI, the minimum size, DPI changes; and the text conversions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/win32/dpi.h"
#include "shell/win32/frame.h"
#include "shell/win32/text.h"

namespace {

using namespace shell::win32;

constexpr UINT kWmDpiChanged = 0x02E0;

struct Recorder final : FrameEvents {
  std::vector<RECT> sizes;
  int moves = 0;
  int destroyed_calls = 0;
  void resized(RECT client, bool) override { sizes.push_back(client); }
  void moved() override { ++moves; }
  void focused() override {}
  void destroyed() override { ++destroyed_calls; }
};

SIZE client_size(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

// Asks for a size far below the minimum, as a user dragging the border would.
SIZE shrunk_client(HWND window) {
  SetWindowPos(window, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return client_size(window);
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    enable_per_monitor_dpi_awareness();
    auto made = create_frame(FrameOptions{L"Frame test \u00e9", shell::LogicalSize{1280, 800},
                                          shell::LogicalSize{1024, 700}},
                             events);
    ASSERT_TRUE(made) << made.error().message;
    window = *made;
    dpi = window_dpi(window);
  }
  void TearDown() override {
    if (window) DestroyWindow(window);
  }
  Recorder events;
  HWND window = nullptr;
  UINT dpi = kBaseDpi;
};

TEST_F(Frame, ClientAreaIsTheLogicalSizeAtTheWindowsDpi) {
  EXPECT_FALSE(IsWindowVisible(window));
  SIZE client = client_size(window);
  EXPECT_EQ(client.cx, MulDiv(1280, static_cast<int>(dpi), 96));
  EXPECT_EQ(client.cy, MulDiv(800, static_cast<int>(dpi), 96));
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_EQ(std::wstring(title), L"Frame test \u00e9");
  // Every size change reaches the content with the new client area.
  ASSERT_FALSE(events.sizes.empty());
  EXPECT_EQ(events.sizes.back().right, client.cx);
  EXPECT_EQ(events.sizes.back().bottom, client.cy);
}

TEST_F(Frame, CannotShrinkBelowTheMinimum) {
  SIZE client = shrunk_client(window);
  EXPECT_EQ(client.cx, MulDiv(1024, static_cast<int>(dpi), 96));
  EXPECT_EQ(client.cy, MulDiv(700, static_cast<int>(dpi), 96));
}

TEST_F(Frame, FollowsADpiChange) {
  // What the system sends when the window moves to a 150 % monitor.
  RECT suggested{40, 30, 40 + 1940, 30 + 1250};  // fits Xvfb's screen
  SendMessageW(window, kWmDpiChanged, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT outer{};
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.left, suggested.left);
  EXPECT_EQ(outer.top, suggested.top);
  EXPECT_EQ(outer.right - outer.left, 1940);
  EXPECT_EQ(outer.bottom - outer.top, 1250);
  SIZE client = client_size(window);
  EXPECT_EQ(events.sizes.back().right, client.cx);
  EXPECT_EQ(events.sizes.back().bottom, client.cy);
  // The minimum is now 1.5 times the logical one. Wine draws the frame at
  // 96 DPI whatever the window's, so the client area comes out a few
  // pixels larger than on Windows, where the frame scales too.
  client = shrunk_client(window);
  EXPECT_GE(client.cx, 1536);
  EXPECT_GE(client.cy, 1050);
  EXPECT_LT(client.cx, 1536 + 20);
  EXPECT_LT(client.cy, 1050 + 20);
}

TEST_F(Frame, TellsItsDestructionOnce) {
  DestroyWindow(window);
  window = nullptr;
  EXPECT_EQ(events.destroyed_calls, 1);
}

TEST(Text, ConvertsBetweenUtf8AndUtf16) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  } cases[] = {
      {"", L""},
      {"Velmora Workbay", L"Velmora Workbay"},
      {"caf\xc3\xa9 \xe2\x82\xac", L"caf\u00e9 \u20ac"},
      {"\xf0\x9f\x98\x80", L"\xd83d\xde00"},  // outside the BMP: a surrogate pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(widen(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(narrow(c.utf16), c.utf8) << c.utf8;
  }
  // Malformed input is replaced, never dropped silently or fatal.
  EXPECT_EQ(widen("a\xff"
                  "b"),
            L"a\ufffd"
            L"b");
  EXPECT_EQ(narrow(std::wstring(L"a\xd800"
                                L"b")),
            "a\xef\xbf\xbd"
            "b");
}

}  // namespace
