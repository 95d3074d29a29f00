/*
 * Runs the shell's application and window builders against a recording backend and checks what
 * they did and in which order. Each test makes a shared log and gives it to the backend and, where
 * hooks matter, to a plugin; both sides append short event strings to it, which are compared as
 * whole lists. The log is an input too: its failure texts and its callback for the running loop
 * have to be set before the run starts. Checks inside a setup hook execute during the run, so
 * results needed later are copied into locals the hook captures by reference.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "recording_backend.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/window.h"

namespace {

using test::BackendLog;
using test::RecordingBackend;

// A type of this file's own to register as application state; the number tells which registration
// is being read back.
struct Counter {
  int value = 0;
};

class TestPlugin final : public shell::Plugin {
 public:
  // The log outlives the app; holding it strongly would make a cycle through
  // the windows it records.
  TestPlugin(const std::shared_ptr<BackendLog>& log, bool fail = false, bool allow = true)
      : log_(log.get()), fail_(fail), allow_(allow) {}
  std::string_view name() const override { return "test"; }
  shell::Result<void> initialize(shell::App& app) override {
    // Logged before the failure check, so a plugin that fails still shows that it was asked.
    log_->events.push_back("plugin init");
    if (fail_) return shell::fail_with("no luck");
    app.manage(Counter{7});
    return {};
  }
  bool on_navigation(const shell::url::Url&) override {
    // Logged whatever the answer, so a list of events tells a plugin that refused from one that
    // was never asked.
    log_->events.push_back("plugin hook");
    return allow_;
  }

 private:
  BackendLog* log_;
  bool fail_, allow_;
};

// Takes the parsed value without a check, so pass it only addresses known to be valid.
shell::url::Url parse(std::string_view text) {
  return shell::url::Url::parse(text).value();
}

TEST(App, InitialisesPluginsBeforeTheLoopAndCallsSetupOnceWhenReady) {
  auto log = std::make_shared<BackendLog>();
  int counter_seen = 0;
  shell::AppBuilder builder;
  builder.plugin(std::make_unique<TestPlugin>(log)).setup([&](shell::App& app) {
    log->events.push_back("setup");
    // The star unwraps the result of the lookup, the arrow then reaches the counter. The plugin
    // registered 7 and the local starts at 0, so reading 7 shows that plugin state is there by the
    // time setup runs.
    counter_seen = (*app.state<Counter>())->value;
    return shell::Result<void>{};
  });
  auto r = std::move(builder).run(shell::Context{}, std::make_unique<RecordingBackend>(log));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(log->events,
            (std::vector<std::string>{"plugin init", "loop ready", "setup", "loop ended"}));
  EXPECT_EQ(counter_seen, 7);
}

TEST(App, APluginThatCannotInitialiseStopsTheBuild) {
  auto log = std::make_shared<BackendLog>();
  shell::AppBuilder builder;
  builder.plugin(std::make_unique<TestPlugin>(log, true));
  auto r = std::move(builder).run(shell::Context{}, std::make_unique<RecordingBackend>(log));
  ASSERT_FALSE(r);
  // The shell's wording surrounds two parts from the plugin: its name, "test", and its own error,
  // "no luck". The log checked next has no "loop ready", so the loop was not entered.
  EXPECT_EQ(r.error().message, "plugin test failed to initialise: no luck");
  EXPECT_EQ(log->events, std::vector<std::string>{"plugin init"});
}

TEST(App, ALoopThatCannotStartIsTheRunsError) {
  auto log = std::make_shared<BackendLog>();
  log->fail_run = "no display";
  auto r = shell::AppBuilder().run(shell::Context{}, std::make_unique<RecordingBackend>(log));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no display");
}

// The run ends with the text the program stops with; the start-up sequence
// is what ends the process.
TEST(App, AFailingSetupHookEndsTheRunWithItsStopText) {
  // The hooks are plain function pointers, which lambdas convert to only while they capture
  // nothing.
  struct Case {
    shell::Result<void> (*hook)();
    const char* text;
  };
  const Case cases[] = {
      {[]() -> shell::Result<void> { return shell::fail_with("no engine"); },
       "Failed to setup app: error encountered during setup hook: no engine"},
      // A hook's own stop text goes through unchanged.
      {[]() -> shell::Result<void> { return shell::stop_with("valid app URL"); }, "valid app URL"},
  };
  for (const auto& c : cases) {
    auto log = std::make_shared<BackendLog>();
    shell::AppBuilder builder;
    builder.setup([&](shell::App&) { return c.hook(); });
    auto r = std::move(builder).run(shell::Context{}, std::make_unique<RecordingBackend>(log));
    ASSERT_FALSE(r);
    // Holds for both rows: a hook's failure ends the program whether it was made with fail_with or
    // stop_with.
    EXPECT_TRUE(r.error().stops);
    EXPECT_EQ(r.error().message, c.text);
    // The loop still ends in order after the hook has failed.
    EXPECT_EQ(log->events, (std::vector<std::string>{"loop ready", "loop ended"}));
  }
}

TEST(App, StateThatWasNeverRegisteredIsAnErrorThatStopsTheProgram) {
  auto log = std::make_shared<BackendLog>();
  shell::AppBuilder builder;
  std::optional<shell::Error> error;
  builder.setup([&](shell::App& app) {
    auto counter = app.state<Counter>();
    // The hook keeps the error and reports success, so the run itself passes and the error can be
    // examined after it.
    if (!counter) error = counter.error();
    return shell::Result<void>{};
  });
  ASSERT_TRUE(std::move(builder).run(shell::Context{}, std::make_unique<RecordingBackend>(log)));
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->stops);
  // The text contains the type's name with its namespace, so renaming or moving the counter type
  // changes what is expected here.
  EXPECT_EQ(error->message,
            "state of type (anonymous namespace)::Counter was asked for before it was registered; "
            "register it with manage() first");
}

TEST(App, StateIsRegisteredOncePerType) {
  auto log = std::make_shared<BackendLog>();
  shell::AppBuilder builder;
  builder.setup([](shell::App& app) {
    EXPECT_TRUE(app.manage(Counter{1}));
    // The second registration is refused and leaves the first value, 1, in place.
    EXPECT_FALSE(app.manage(Counter{2}));
    EXPECT_EQ((*app.state<Counter>())->value, 1);
    EXPECT_EQ(app.try_state<std::string>(), nullptr);
    return shell::Result<void>{};
  });
  ASSERT_TRUE(std::move(builder).run(shell::Context{}, std::make_unique<RecordingBackend>(log)));
}

// Builds one window through the shell and hands back what the backend got.
std::shared_ptr<shell::WebviewEvents> build_window(std::shared_ptr<BackendLog> log,
                                                   shell::NavigationHook hook,
                                                   bool with_plugin_allowing = true) {
  shell::AppBuilder builder;
  builder.plugin(std::make_unique<TestPlugin>(log, false, with_plugin_allowing));
  // The hook is captured by copy, so the setup function does not depend on this function's
  // parameter.
  builder.setup([hook](shell::App& app) -> shell::Result<void> {
    auto w = shell::WindowBuilder(app, "w1", shell::WebviewUrl::external(parse("https://a.test/")))
                 .title("T")
                 .inner_size(10, 20)
                 .min_inner_size(5, 6)
                 .on_navigation(hook);
    auto built = std::move(w).build();
    if (!built) return shell::fail(std::move(built).error());
    EXPECT_EQ(built->label(), "w1");
    return {};
  });
  // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a function that
  // returns a value.
  EXPECT_TRUE(std::move(builder).run(shell::Context{}, std::make_unique<RecordingBackend>(log)));
  // Null when no window was recorded; callers assert on it before they use it.
  return log->windows.empty() ? nullptr : log->windows.front();
}

TEST(Window, TheBuilderHandsItsAttributesToTheBackend) {
  auto log = std::make_shared<BackendLog>();
  auto events =
      build_window(log, [](const shell::url::Url&) { return shell::NavigationVerdict::load(); });
  ASSERT_TRUE(events);
  const auto& a = events->attributes();
  EXPECT_EQ(a.label, "w1");
  EXPECT_EQ(a.url.kind, shell::WebviewUrl::Kind::external);
  EXPECT_EQ(a.url.url.href(), "https://a.test/");
  EXPECT_EQ(a.title, "T");
  EXPECT_EQ(a.inner_size, (shell::LogicalSize{10, 20}));
  EXPECT_EQ(a.min_inner_size, (shell::LogicalSize{5, 6}));
}

TEST(Window, NavigationAsksTheWindowHookThenThePlugins) {
  using Verdict = shell::NavigationVerdict;
  // One navigation: what the window's hook and the plugin would answer, whether the address may
  // load, and which hooks were asked, in order. In the cancel row the plugin would allow the
  // address, yet only "window hook" is expected, since a refusal there settles it.
  struct Case {
    const char* address;
    Verdict::Kind window_says;
    bool plugin_allows;
    bool expected;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"https://b.test/x", Verdict::Kind::load, true, true, {"window hook", "plugin hook"}},
      {"https://b.test/x", Verdict::Kind::cancel, true, false, {"window hook"}},
      {"https://b.test/x", Verdict::Kind::hand_off, true, false, {"window hook"}},
      {"https://b.test/x", Verdict::Kind::load, false, false, {"window hook", "plugin hook"}},
      // An address that is no URL at all cannot be judged: it does not load.
      {"http://exa mple.com/", Verdict::Kind::load, true, false, {}},
      {"", Verdict::Kind::load, true, false, {}},
  };
  for (const auto& c : cases) {
    auto log = std::make_shared<BackendLog>();
    std::string seen;
    // Asked on the loop, while the application runs.
    std::optional<bool> loads;
    std::vector<std::string> asked;
    log->during = [&](test::LoopBackend&) {
      // Drops the start-up events, so that what is copied two steps later holds only the hooks
      // this navigation asked.
      log->events.clear();
      loads = log->windows.at(0)->navigation_starting(c.address);
      asked = log->events;
    };
    auto events = build_window(
        log,
        [&, says = c.window_says](const shell::url::Url& u) {
          log->events.push_back("window hook");
          seen = std::string(u.href());
          // Assembled by hand so that the kind can come from the table; the empty function stands
          // in for the action of a hand-off.
          return Verdict{says, [] {}, {}};
        },
        c.plugin_allows);
    ASSERT_TRUE(events);
    EXPECT_EQ(loads, c.expected) << c.address;
    EXPECT_EQ(asked, c.asked) << c.address;
    // With no hook asked, no address was seen and there is nothing to compare.
    if (!c.asked.empty()) {
      EXPECT_EQ(seen, c.address);
    }
  }
}

// The shell carries out a hand-off on the window thread once the engine's
// handler has returned, and a stop verdict ends the run with its error.
TEST(Window, HandOffsRunAfterTheHandlerAndAStopEndsTheRun) {
  using Verdict = shell::NavigationVerdict;
  std::vector<std::string> order;
  std::thread::id loop, opened_on;
  // Each call is a complete run with its own log and builder; only the order list and the thread
  // ids are shared between calls.
  auto run = [&](const char* address) {
    auto log = std::make_shared<BackendLog>();
    log->during = [&, address](test::LoopBackend&) {
      loop = std::this_thread::get_id();
      // False for both addresses: neither a hand-off nor a stop lets the engine load the page.
      EXPECT_FALSE(log->windows[0]->navigation_starting(address));
      order.push_back("handler returned");
    };
    shell::AppBuilder builder;
    builder.setup([&](shell::App& app) -> shell::Result<void> {
      auto w =
          shell::WindowBuilder(app, "w1", shell::WebviewUrl::external(parse("https://a.test/")))
              .on_navigation([&](const shell::url::Url& u) {
                if (u.host() == "stop.test")
                  return Verdict::stop(shell::Error{"stopped here", true});
                return Verdict::hand_to_system([&] {
                  order.push_back("opened");
                  opened_on = std::this_thread::get_id();
                });
              });
      return std::move(w).build().ok() ? shell::Result<void>{} : shell::fail_with("no window");
    });
    return std::move(builder).run(shell::Context{}, std::make_unique<RecordingBackend>(log));
  };
  EXPECT_TRUE(run("https://hand.test/"));
  // Had the action run inside navigation_starting, "opened" would come first.
  EXPECT_EQ(order, (std::vector<std::string>{"handler returned", "opened"}));
  EXPECT_EQ(opened_on, loop);

  // The list still holds the first run's two entries.
  order.clear();
  auto stopped = run("https://stop.test/");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "stopped here");
  // The stop did not cut the callback short: it went on to its last line before the run ended.
  EXPECT_EQ(order, std::vector<std::string>{"handler returned"});
}

TEST(Window, ABuildErrorIsReturnedUnchanged) {
  auto log = std::make_shared<BackendLog>();
  log->fail_window = "the web engine is missing";
  shell::AppBuilder builder;
  std::string error;
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    auto built =
        shell::WindowBuilder(app, "w", shell::WebviewUrl::external(parse("https://a.test")))
            .build();
    if (!built) error = built.error().message;
    // Success is returned although the window failed, so the run passes and only the builder's
    // error is under test.
    return {};
  });
  ASSERT_TRUE(std::move(builder).run(shell::Context{}, std::make_unique<RecordingBackend>(log)));
  EXPECT_EQ(error, "the web engine is missing");
}

}  // namespace
