// The start-up sequence and the setup hook, on the real code with a
// recording backend; the GTK and Windows backends are proven elsewhere.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "config/context.h"
#include "recording_backend.h"
#include "shell/thread.h"
#include "src/lib/messages.h"
#include "src/lib/startup.h"

namespace {

using test::BackendLog;
using test::RecordingBackend;

app::BackendFactory recording(std::shared_ptr<BackendLog> log) {
  return [log] { return std::make_unique<RecordingBackend>(log); };
}

TEST(Startup, BuildsTheContextOnItsOwnThreadWithAnEightMebibyteStack) {
  static std::atomic<std::size_t> reserved{0};
  auto log = std::make_shared<BackendLog>();
  app::startup(
      [](shell::AssetTable assets) {
        reserved = shell::current_thread_stack_reservation();
        return config::create_context(std::move(assets));
      },
      recording(log));
  EXPECT_EQ(reserved.load(), 8u * 1024 * 1024);
  EXPECT_EQ(log->events, (std::vector<std::string>{"loop ready", "window main", "loop ended"}));
}

TEST(Startup, TheSetupHookOpensTheMainWindowOnTheApplicationUrl) {
  auto log = std::make_shared<BackendLog>();
  // The first load passes the navigation policy.
  bool first_load = false;
  log->during = [&](test::LoopBackend&) {
    first_load = log->windows.at(0)->navigation_starting("https://workbay.velmora.com/");
  };
  app::startup(config::create_context, recording(log));
  ASSERT_EQ(log->windows.size(), 1u);
  const auto& a = log->windows[0]->attributes();
  EXPECT_EQ(a.label, "main");
  EXPECT_EQ(a.url.kind, shell::WebviewUrl::Kind::external);
  EXPECT_EQ(a.url.url.href(), "https://workbay.velmora.com/");
  EXPECT_EQ(a.url.url.path(), "/");
  EXPECT_EQ(a.title, "Velmora Workbay");
  EXPECT_EQ(a.inner_size, (shell::LogicalSize{1280.0, 800.0}));
  EXPECT_EQ(a.min_inner_size, (shell::LogicalSize{1024.0, 700.0}));
  ASSERT_TRUE(a.on_navigation);
  EXPECT_TRUE(first_load);
}

TEST(StartupDeathTest, AFailingContextRoutineStopsBeforeTheRun) {
  // An unhandled failure and a returned one end the same way.
  const app::ContextRoutine routines[] = {
      [](shell::AssetTable) -> shell::Result<shell::Context> {
        throw std::runtime_error("no memory");
      },
      [](shell::AssetTable) -> shell::Result<shell::Context> {
        return shell::fail_with("no memory");
      },
  };
  for (const auto& routine : routines) {
    SCOPED_TRACE(&routine == &routines[0] ? "throws" : "returns");
    auto run = [&] {
      app::startup(routine, [] {
        std::fputs("backend created\n", stderr);
        return std::unique_ptr<shell::Backend>{};
      });
    };
    // The worker's report first, then the one line of the main thread.
    EXPECT_EXIT(run(), testing::ExitedWithCode(101),
                "^thread 'create-app-context' failed: no memory\n"
                "the generated application context failed during creation\n$");
  }
}

TEST(StartupDeathTest, ARunErrorStopsTheProgram) {
  auto run = [] {
    auto log = std::make_shared<BackendLog>();
    log->fail_run = "no display";
    app::startup(config::create_context, recording(log));
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(101),
              "^error while running Velmora Workbay: no display\n$");
}

TEST(StartupDeathTest, AWindowThatCannotBeBuiltFailsTheSetupHook) {
  auto run = [] {
    auto log = std::make_shared<BackendLog>();
    log->fail_window = "the web engine failed to start";
    app::startup(config::create_context, recording(log));
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(101),
              "^Failed to setup app: error encountered during setup hook: the web engine failed "
              "to start\n$");
}

// The run ends with exactly the text the program stops with (the start-up
// sequence writes it, as the death tests above show), and no window is made.
TEST(Startup, AnApplicationUrlThatDoesNotParseStopsWithItsText) {
  auto log = std::make_shared<BackendLog>();
  shell::AppBuilder builder;
  builder.setup([](shell::App& a) { return app::setup(a, "https://exa mple.com"); });
  auto r = std::move(builder).run(config::create_context({}).value(),
                                  std::make_unique<RecordingBackend>(log));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().stops);
  EXPECT_EQ(r.error().message, "valid app URL");
  EXPECT_TRUE(log->windows.empty());
}

}  // namespace
