// Starts and normal ends of the real program: each end leaves nothing of
// the run behind (the engine's sandbox folders included) and says nothing
// on stderr about how it ended.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "xdriver.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

// Every file or folder under `dir` whose name starts with `prefix`.
std::vector<std::string> named(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(dir, error);
       it != fs::recursive_directory_iterator(); it.increment(error))
    if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path().string());
  return found;
}

TEST(RunEnd, StartsAndEndsLeaveNoSandboxFolderAndNoWarning) {
  struct Case {
    const char* name;
    bool runtime_folder;  // XDG_RUNTIME_DIR set; without it GLib uses the cache folder
  };
  const Case cases[] = {{"with a runtime folder", true}, {"without one", false}};
  XServer x{true};
  ASSERT_TRUE(x.ok());
  ProxyRecorder proxy;
  xdriver::Display display(x.display());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    auto env = session_env(x.display(), home);
    if (!c.runtime_folder) env.erase("XDG_RUNTIME_DIR");
    env["https_proxy"] = proxy.url();
    env["http_proxy"] = proxy.url();
    env["G_MESSAGES_DEBUG"] = "velmora-workbay";
    for (int run = 0; run < 5; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      Process app(VELMORA_PROGRAM, {}, env);
      auto window = display.wait_window(app.pid(), 30s);
      ASSERT_TRUE(window) << app.stderr_text();
      ASSERT_TRUE(app.wait_output("load finished:", 30s)) << app.stderr_text();
      display.request_close(*window);
      auto exit = app.wait(30s);
      ASSERT_TRUE(exit);
      EXPECT_EQ(exit->status, 0);
      const std::string err = app.stderr_text();
      EXPECT_EQ(err.find("-CRITICAL"), std::string::npos) << err;
      EXPECT_EQ(err.find("GLib-GIO-WARNING"), std::string::npos) << err;
    }
    EXPECT_EQ(named(home.path(), "webkit-"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(fs::path(home.path()) / ".flatpak"));
    EXPECT_FALSE(fs::exists(fs::path(home.path()) / "cache/.flatpak"));
  }
}

// Whatever sits where the permission answers are kept, the program starts
// as it does without them, and what was there is set aside, not lost.
TEST(RunEnd, StartsWhateverTheAnswersFileIs) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a gigabyte",
       [](const fs::path& p) {
         std::ofstream(p).close();
         fs::resize_file(p, std::uintmax_t{1} << 30);
       }},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
      {"not JSON", [](const fs::path& p) { std::ofstream(p) << "{\"answers\": ["; }},
      {"JSON of another shape", [](const fs::path& p) { std::ofstream(p) << "[1, 2]"; }},
  };
  XServer x{true};
  ASSERT_TRUE(x.ok());
  ProxyRecorder proxy;
  xdriver::Display display(x.display());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const fs::path folder = fs::path(home.path()) / "data" / VELMORA_IDENTIFIER;
    fs::create_directories(folder);
    c.make(folder / "permissions.json");
    auto env = session_env(x.display(), home);
    env["https_proxy"] = proxy.url();
    Process app(VELMORA_PROGRAM, {}, env);
    auto window = display.wait_window(app.pid(), 30s);
    ASSERT_TRUE(window) << app.stderr_text();
    display.request_close(*window);
    auto exit = app.wait(30s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "permissions.json")));
    EXPECT_EQ(named(folder, "permissions.json.").size(), 1u);
  }
}

}  // namespace
