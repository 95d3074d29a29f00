// The real program in a real X session: its one window, its size and size
// limits, its first navigation, its data folder, closing it, and the start-up
// failures that can be provoked from outside.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness.h"
#include "src/lib/messages.h"
#include "xdriver.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr const char* kIdentifier = VELMORA_IDENTIFIER;
constexpr const char* kLoadFinished = "load finished:";

// Runs the program on `x` with a recording proxy, as a user would start it.
std::map<std::string, std::string> program_env(const XServer& x, const TempDir& home,
                                               const ProxyRecorder& proxy) {
  auto env = session_env(x.display(), home);
  env["https_proxy"] = proxy.url();
  env["http_proxy"] = proxy.url();
  // Shows the shell's debug channel (on stdout), where it reports finished loads.
  env["G_MESSAGES_DEBUG"] = "velmora-workbay";
  return env;
}

std::vector<std::string> folder_entries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class MainWindow : public ::testing::Test {
 protected:
  XServer x{true};
  TempDir home;
  ProxyRecorder proxy;
};

TEST_F(MainWindow, OpensOneWindowOnTheAppUrlAndEndsWithZeroWhenClosed) {
  ASSERT_TRUE(x.ok());
  // Arguments change nothing.
  Process app(VELMORA_PROGRAM, {"--help", "https://example.com/", "-v"},
              program_env(x, home, proxy));
  xdriver::Display display(x.display());
  auto window = display.wait_window(app.pid(), 30s);
  ASSERT_TRUE(window) << app.stderr_text();

  EXPECT_EQ(display.title(*window), "Velmora Workbay");
  auto size = display.settled_size(*window, 3s);
  EXPECT_EQ(size.width, 1280);
  EXPECT_EQ(size.height, 800);
  auto min = display.min_size(*window);
  ASSERT_TRUE(min);
  EXPECT_EQ(min->width, 1024);
  EXPECT_EQ(min->height, 700);
  EXPECT_FALSE(display.icon_sizes(*window).empty()) << "the window shows no icon";

  // The first navigation goes to the application host over https.
  ASSERT_TRUE(proxy.wait_request(20s));
  EXPECT_EQ(proxy.requests().front(), "CONNECT workbay.velmora.com:443 HTTP/1.1");
  EXPECT_TRUE(app.wait_output(kLoadFinished, 30s)) << app.stderr_text();

  // A real resize request, through the window manager: larger works, smaller
  // than the minimum stops at the minimum.
  display.request_resize(*window, 1100, 760);
  size = display.settled_size(*window, 3s);
  EXPECT_EQ(size.width, 1100);
  EXPECT_EQ(size.height, 760);
  display.request_resize(*window, 640, 480);
  size = display.settled_size(*window, 3s);
  EXPECT_EQ(size.width, 1024);
  EXPECT_EQ(size.height, 700);

  EXPECT_EQ(display.windows_of(app.pid()).size(), 1u);
  display.screenshot(*window, VELMORA_ARTIFACTS "/main-window.png");

  display.request_close(*window);
  auto exit = app.wait(20s);
  ASSERT_TRUE(exit) << "the program did not end after its window closed";
  EXPECT_EQ(exit->status, 0) << app.stderr_text();
}

TEST_F(MainWindow, KeepsItsDataFolderFromRunToRun) {
  ASSERT_TRUE(x.ok());
  const fs::path data = fs::path(home.path()) / "data";
  const fs::path folder = data / kIdentifier;
  fs::file_time_type first_stamp;
  for (int run = 0; run < 2; ++run) {
    Process app(VELMORA_PROGRAM, {}, program_env(x, home, proxy));
    xdriver::Display display(x.display());
    auto window = display.wait_window(app.pid(), 30s);
    ASSERT_TRUE(window) << app.stderr_text();
    ASSERT_TRUE(app.wait_output(kLoadFinished, 30s)) << app.stderr_text();
    display.request_close(*window);
    auto exit = app.wait(20s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);

    // Exactly one folder, named by the identifier, holding the engine's data.
    EXPECT_EQ(folder_entries(data), std::vector<std::string>{kIdentifier});
    ASSERT_FALSE(folder_entries(folder).empty());
    ASSERT_TRUE(fs::exists(folder / "cookies.sqlite"));
    if (run == 0) {
      first_stamp = fs::last_write_time(folder);
      std::ofstream(folder / "marker") << "kept";
    } else {
      EXPECT_TRUE(fs::exists(folder / "marker")) << "the second run did not reuse the folder";
    }
  }
  EXPECT_TRUE(fs::exists(fs::path(home.path()) / "cache" / kIdentifier));
}

TEST(StartupFailure, WithoutADisplayTheRunFails) {
  TempDir home;
  auto env = session_env("", home);
  env.erase("DISPLAY");
  Process app(VELMORA_PROGRAM, {}, env);
  auto exit = app.wait(30s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 101);
  EXPECT_EQ(app.stderr_text(), std::string(app::messages::kRunFailedPrefix) +
                                   ": GTK could not be initialised: no display could be opened\n");
}

TEST(StartupFailure, WhenTheContextThreadCannotBeCreated) {
  XServer x{false};
  ASSERT_TRUE(x.ok());
  TempDir home;
  auto env = session_env(x.display(), home);
  env["LD_PRELOAD"] = VELMORA_FAIL_THREAD_LIB;
  // Other threads get a smaller default, so only the 8 MiB request is refused.
  Process app(VELMORA_PROGRAM, {}, env, 4ul * 1024 * 1024);
  auto exit = app.wait(30s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 101);
  EXPECT_EQ(app.stderr_text(), std::string(app::messages::kThreadSpawnFailed) +
                                   ": Resource temporarily unavailable (os error 11)\n");
  xdriver::Display display(x.display());
  EXPECT_TRUE(display.windows_of(app.pid()).empty());
}

}  // namespace
