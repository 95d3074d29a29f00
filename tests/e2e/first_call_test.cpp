// The first call on a page reached by a navigation between the application's
// two hosts (where the engine may move the page to another web process),
// through the real engine, a hundred times: every call is answered once.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>
#include <vector>

#include "config/context.h"
#include "engine.h"
#include "harness.h"
#include "opener/opener.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "src/lib/startup.h"

namespace {

using namespace e2e;

// Even runs go to the .app host and odd ones to the .com host; since the start page is on .com,
// run 0 already crosses hosts and so does each run after it.
constexpr int kRuns = 100;

constexpr const char* kPage = "<!doctype html><title>hosted</title><p>hosted</p>";

// The page's first call; its answers (or none after a bound) for the test.
constexpr const char* kAnswer = R"js(
window.answers = [];
window.__VELMORA_BRIDGE__.invoke('plugin:opener|open_url',
    {url: 'mailto:' + location.pathname.slice(1) + '@foreign.test'})
  .then((r) => answers.push('ok ' + JSON.stringify(r)), (e) => answers.push('err ' + e));
const until = Date.now() + Number(calls);
while (window.answers && answers.length === 0 && Date.now() < until)
  await new Promise((r) => setTimeout(r, 10));
await new Promise((r) => setTimeout(r, 50));  // a second answer would come now
return JSON.stringify({page: location.href, answers: window.answers || null});
)js";

// `address` is filled in before the engine starts; `seen` stays empty for a run that is not
// reached, so it fails the comparison at the end.
struct Visit {
  std::string address;
  std::string seen;
};

TEST(FirstCallInTheEngine, IsAnsweredOnceAfterEveryNavigationBetweenTheHosts) {
  ProxyRecorder hosted(kPage);
  XServer x{false};
  ASSERT_TRUE(x.ok());
  TempDir home;
  use_session(x.display(), home);
  // Set before the application runs, so that requests for both host names go to the local
  // recorder, which serves them kPage.
  setenv("http_proxy", hosted.url().c_str(), 1);
  const std::string record = home.path() + "/record.txt";
  register_url_recorder(home, record);

  std::vector<Visit> runs;
  for (int i = 0; i < kRuns; ++i)
    runs.push_back(
        {std::string(i % 2 ? "http://workbay.velmora.com/" : "http://workbay.velmora.app/") +
             "run" + std::to_string(i),
         {}});
  std::string failure;
  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  // Each run starts the next from its script's callback, so two navigations never overlap; past
  // the last one, the window is destroyed.
  std::function<void(std::size_t)> step = [&](std::size_t i) {
    if (i == runs.size()) {
      gtk_window_destroy(window);
      return;
    }
    // The page's own load, not an earlier one of the view's.
    auto* wait = new std::function<void()>();
    *wait = [&, i, wait] {
      when_loaded(view, [&, i, wait] {
        const char* uri = webkit_web_view_get_uri(view);
        // A load that ends on another address, such as the previous run's, arms the wait again.
        if (g_strcmp0(uri, runs[i].address.c_str()) != 0) return (*wait)();
        // Freed only on a match; what follows uses this callback's own copy of `i` and no longer
        // touches `wait`.
        delete wait;
        // The script reads this as `calls`, its bound in milliseconds for a first answer.
        call_js(view, kAnswer, "5000", [&, i](std::string r) {
          runs[i].seen = r;
          step(i + 1);
        });
      });
    };
    (*wait)();
    // Navigates only after the wait is armed, so the load cannot finish unnoticed.
    call_js(view, "location.href = calls; return 'moved';", runs[i].address, [](std::string) {});
  };

  shell::AppBuilder builder;
  builder.plugin(opener::init());
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    if (auto r = app::setup(app, "http://workbay.velmora.com/start"); !r) return r;
    auto* w = first_window();
    window = w;
    view = view_in(w);
    when_loaded(view, [&] { step(0); });
    give_up_after(150, &failure, [&] { gtk_window_destroy(window); });
    return {};
  });
  auto run =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_TRUE(failure.empty()) << failure;

  int unanswered = 0;
  for (const auto& r : runs) {
    // Compared as text, so the key order matters. No answer gives `[]` and a repeated one `["ok
    // null","ok null"]`; both differ from this.
    const std::string expected = "{\"page\":\"" + r.address + "\",\"answers\":[\"ok null\"]}";
    if (r.seen != expected) ++unanswered;
    EXPECT_EQ(r.seen, expected);
  }
  EXPECT_EQ(unanswered, 0);
  std::vector<std::string> expected_record;
  for (const auto& r : runs)
    expected_record.push_back("mailto:" + r.address.substr(r.address.rfind('/') + 1) +
                              "@foreign.test");
  // Hand-offs may land after the page's answer, so the record gets up to 100 × 50 ms = 5 s to
  // fill.
  for (int i = 0; i < 100 && recorded(record).size() < expected_record.size(); ++i) g_usleep(50000);
  // Unsorted, so the addresses must also arrive in the order of the runs.
  EXPECT_EQ(recorded(record), expected_record);
}

}  // namespace
