// The real program under Wine, which has no WebView2 Runtime: the paths that
// end start-up, as a user would meet them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child.h"
#include "src/lib/messages.h"

namespace {

using namespace win32_test;

const std::wstring kProgramFolder = widen(VELMORA_PROGRAM_DIR);
const std::wstring kProgram = kProgramFolder + L"\\velmora-workbay.exe";
const std::string kSetupFailed = "Failed to setup app: error encountered during setup hook: ";
constexpr auto kTimeout = 60s;

// Waits for the child's dialog titled "Error"; null when none came.
HWND wait_error_dialog(Child& child, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (HWND dialog = find_window(child.pid(), L"#32770", L"Error")) return dialog;
    if (child.wait(100ms)) return nullptr;
  }
  return nullptr;
}

TEST(Program, MissingRuntimeShowsTheDialogAndFails) {
  Child child(kProgram, kProgramFolder);
  ASSERT_TRUE(child.ok());
  HWND dialog = wait_error_dialog(child, kTimeout);
  ASSERT_NE(dialog, nullptr) << "no dialog titled Error; stderr: " << child.stderr_text();

  std::wstring all;
  HWND ok_button = nullptr;
  for (const auto& c : children_of(dialog)) {
    std::printf("child class=%s id=%d text=%s\n", narrow(c.class_name).c_str(), c.id, narrow(c.text).c_str());
    all += c.text + L"\n";
    if (c.id == IDOK) ok_button = c.window;
  }
  ASSERT_NE(ok_button, nullptr);
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok_button));

  auto status = child.wait(kTimeout);
  ASSERT_TRUE(status) << "the program did not end after OK";
  EXPECT_EQ(*status, 101u);
  EXPECT_EQ(child.stderr_text(),
            kSetupFailed + "the WebView2 Runtime is not installed for the current user\r\n");
}

}  // namespace
