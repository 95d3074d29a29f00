// One web view's shared state, fed the facts each engine reports in the
// order it reports them: what it answers, how often it asks the window's
// hook, and what it hands to the system.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "recording_backend.h"
#include "shell/app.h"
#include "shell/local/local.h"
#include "shell/webview_events.h"

namespace {

using Fact = shell::NavigationFact;
using Phase = Fact::Phase;
using Frame = Fact::Frame;
using shell::EngineAnswer;
constexpr auto go_on = EngineAnswer::go_on;
constexpr auto stop = EngineAnswer::stop;

// What the window's hook was asked and what was handed off, counted.
struct Seen {
  std::vector<std::string> asked;
  std::vector<std::string> handed;
};

// A hook like the program's: its own host and in-window schemes load, web
// and mail addresses elsewhere go to the system, the rest is cancelled.
shell::NavigationHook hook(Seen& seen) {
  return [&seen](const shell::url::Url& u) {
    seen.asked.emplace_back(u.href());
    using V = shell::NavigationVerdict;
    if (u.scheme() == "data" || u.scheme() == shell::local::kScheme) return V::load();
    if (u.host() && *u.host() == "app.test") return V::load();
    if (u.scheme() == "http" || u.scheme() == "https" || u.scheme() == "mailto")
      return V::hand_to_system(
          [&seen, href = std::string(u.href())] { seen.handed.push_back(href); });
    return V::cancel();
  };
}

// Runs `body` on the loop of a running application whose one window's
// state it gets, with `rule` for recovery; what the body handed to the loop
// runs before the window closes.
void with_window(Seen& seen, const std::function<void(shell::WebviewEvents&)>& body,
                 const std::string& url = "http://app.test/") {
  auto log = std::make_shared<test::BackendLog>();
  log->during = [&](test::LoopBackend&) { body(*log->windows.at(0)); };
  shell::AppBuilder builder;
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    auto w =
        shell::WindowBuilder(app, "main", shell::WebviewUrl::external(*shell::url::Url::parse(url)))
            .on_navigation(hook(seen));
    auto built = std::move(w).build();
    if (!built) return shell::fail(std::move(built).error());
    return {};
  });
  ASSERT_TRUE(
      std::move(builder).run(shell::Context{}, std::make_unique<test::RecordingBackend>(log)));
}

Fact fact(std::string_view address, Phase phase, Frame frame, bool redirect = false,
          bool blocked = false) {
  Fact f{address, phase, frame};
  f.redirect = redirect;
  f.blocked = blocked;
  return f;
}

struct Step {
  Fact fact;
  EngineAnswer answer;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> asked;   // the hook's questions, in order
  std::vector<std::string> handed;  // the hand-offs carried out
};

// The local origin as this platform serves it: its own scheme on Linux, an
// http address on Windows, which a hook like the program's hands off.
const std::string kLocal = shell::local::origin() + "/";
// Asked for an unknown frame, the local origin's own form is refused at
// once; its http form is a web address, judged at its response.
const EngineAnswer kLocalAsked = shell::local::served_in_http_form() ? go_on : stop;
const std::vector<std::string> kLocalHanded = shell::local::served_in_http_form()
                                                  ? std::vector<std::string>{kLocal, kLocal}
                                                  : std::vector<std::string>{};

// WebKitGTK asks for every frame without saying which, then for the top
// document's response, and reports the top document's failed load; WebView2
// asks once, for the top document only.
TEST(WebviewState, JudgesEachNavigationOnceWhateverTheEngineReports) {
  const Case cases[] = {
      {"the top document's own host loads, asked at its response",
       {{fact("http://app.test/a", Phase::asked, Frame::unknown), go_on},
        {fact("http://app.test/a", Phase::response, Frame::top), go_on}},
       {"http://app.test/a"},
       {}},
      {"a foreign host the rule list blocks is handed off once",
       {{fact("http://foreign.test/", Phase::asked, Frame::unknown), go_on},
        {fact("http://foreign.test/", Phase::failed, Frame::top, false, true), stop}},
       {"http://foreign.test/"},
       {"http://foreign.test/"}},
      {"refused at its response, its failure is answered without a second hand-off",
       {{fact("http://foreign.test/", Phase::asked, Frame::unknown), go_on},
        {fact("http://foreign.test/", Phase::response, Frame::top), stop},
        {fact("http://foreign.test/", Phase::failed, Frame::top), stop}},
       {"http://foreign.test/"},
       {"http://foreign.test/"}},
      {"a blocked redirect named by the address its load began with",
       {{fact("http://app.test/go", Phase::asked, Frame::unknown), go_on},
        {fact("http://foreign.test/landing", Phase::asked, Frame::unknown, true), go_on},
        {fact("http://app.test/go", Phase::failed, Frame::top, false, true), stop}},
       {"http://app.test/go", "http://foreign.test/landing"},
       {"http://foreign.test/landing"}},
      {"a blocked redirect named by its own address",
       {{fact("http://app.test/go", Phase::asked, Frame::unknown), go_on},
        {fact("http://foreign.test/landing", Phase::asked, Frame::unknown, true), go_on},
        {fact("http://foreign.test/landing", Phase::failed, Frame::top, false, true), stop}},
       {"http://foreign.test/landing"},
       {"http://foreign.test/landing"}},
      {"a mail address goes on until the top document's load fails, then is handed off",
       {{fact("mailto:a@b.test", Phase::asked, Frame::unknown), go_on},
        {fact("mailto:a@b.test", Phase::failed, Frame::top), stop}},
       {"mailto:a@b.test"},
       {"mailto:a@b.test"}},
      {"asked again, handed off again",
       {{fact("mailto:a@b.test", Phase::asked, Frame::unknown), go_on},
        {fact("mailto:a@b.test", Phase::failed, Frame::top), stop},
        {fact("mailto:a@b.test", Phase::asked, Frame::unknown), go_on},
        {fact("mailto:a@b.test", Phase::failed, Frame::top), stop}},
       {"mailto:a@b.test", "mailto:a@b.test"},
       {"mailto:a@b.test", "mailto:a@b.test"}},
      {"a frame's mail address fails in silence",
       {{fact("mailto:a@b.test", Phase::asked, Frame::unknown), go_on}},
       {"mailto:a@b.test"},
       {}},
      {"an in-window scheme is judged when asked, once",
       {{fact("data:text/html,hi", Phase::asked, Frame::unknown), go_on},
        {fact("data:text/html,hi", Phase::response, Frame::top), go_on}},
       {"data:text/html,hi"},
       {}},
      {"a scheme the policy cancels is stopped when asked, its failure answered",
       {{fact("other://x/", Phase::asked, Frame::unknown), stop},
        {fact("other://x/", Phase::failed, Frame::top), stop}},
       {"other://x/"},
       {}},
      {"the local origin is never the window's document, and nothing is handed off",
       {{fact(kLocal, Phase::asked, Frame::unknown), kLocalAsked},
        {fact(kLocal, Phase::failed, Frame::top, false, true), stop},
        {fact(kLocal, Phase::asked, Frame::unknown), kLocalAsked},
        {fact(kLocal, Phase::response, Frame::top), stop}},
       {kLocal, kLocal},
       kLocalHanded},
      {"a failure of what the policy loads is the engine's",
       {{fact("http://app.test/down", Phase::asked, Frame::unknown), go_on},
        {fact("http://app.test/down", Phase::failed, Frame::top), go_on}},
       {"http://app.test/down"},
       {}},
      {"asked for the top document, judged at once",
       {{fact("http://foreign.test/", Phase::asked, Frame::top), stop},
        {fact("http://app.test/", Phase::asked, Frame::top), go_on},
        {fact("http://foreign.test/", Phase::asked, Frame::top), stop}},
       {"http://foreign.test/", "http://app.test/", "http://foreign.test/"},
       {"http://foreign.test/", "http://foreign.test/"}},
      {"a frame known as one is not the policy's",
       {{fact("http://foreign.test/", Phase::asked, Frame::sub), go_on}},
       {},
       {}},
      {"an address that is no URL never loads and is never asked about",
       {{fact("http://exa mple.test/", Phase::asked, Frame::top), stop}},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    std::vector<EngineAnswer> answers, expected;
    with_window(seen, [&](shell::WebviewEvents& view) {
      // A top-document load begins before the engine's first question.
      view.load_started();
      for (const auto& s : c.steps) answers.push_back(view.navigation(s.fact));
    });
    for (const auto& s : c.steps) expected.push_back(s.answer);
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(seen.asked, c.asked);
    EXPECT_EQ(seen.handed, c.handed);
  }
}

// The program's own page has the application's address but none of its
// trust: no call is taken there. A page that failed for want of the
// network tries again on a widening schedule and when the network comes
// back (once for a burst of reports); one whose process keeps ending, or
// whose certificate failed, only on request.
TEST(WebviewState, TheProgramsOwnPageGetsNoBridgeAndRetriesOnlyWhenItSaysSo) {
  Seen seen;
  std::vector<std::string> replies;
  std::vector<std::optional<long long>> next;
  std::vector<bool> retries;
  const std::string call =
      R"({"id":7,"cmd":"plugin:opener|open_url","args":{"url":"https://x.test/"},"url":"http://app.test/"})";
  auto ask = [&](shell::WebviewEvents& view) {
    view.bridge_message(call, {std::nullopt, "http://app.test/"}, [&](std::string r) {
      replies.push_back(nlohmann::json::parse(r).value("error", ""));
    });
  };
  using shell::PageFailure;
  with_window(seen, [&](shell::WebviewEvents& view) {
    auto shown = [&](PageFailure kind) {
      next.push_back(view.own_page(kind, "", "http://app.test/").next_try);
      view.document_committed();
    };
    shown(PageFailure::refused);
    ask(view);  // the page is up from here
    retries.push_back(view.network_back());
    retries.push_back(view.network_back());  // the same burst
    shown(PageFailure::refused);             // its own try failed
    shown(PageFailure::no_network);
    view.document_committed();  // the application is back
    ask(view);
    retries.push_back(view.network_back());
    shown(PageFailure::timed_out);  // a new failure starts over
    shown(PageFailure::certificate);
    retries.push_back(view.network_back());
    shown(PageFailure::process_ended);
    ask(view);
    retries.push_back(view.network_back());
  });
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], shell::kNoBridgeOnOwnPage);
  EXPECT_NE(replies[1], shell::kNoBridgeOnOwnPage);
  EXPECT_EQ(replies[2], shell::kNoBridgeOnOwnPage);
  EXPECT_EQ(next,
            (std::vector<std::optional<long long>>{5, 10, 20, 5, std::nullopt, std::nullopt}));
  EXPECT_EQ(retries, (std::vector<bool>{true, false, false, false, false}));
}

// A crash brings back the address the user was on, changes within the
// document included, never the program's own page; a second crash soon
// after shows the page, and a crash loop never ends anything.
TEST(WebviewState, RecoveryLoadsTheLastAddressAndEndsEveryCrashLoopOnThePage) {
  using shell::EngineFailure;
  using shell::Recovery;
  Seen seen;
  std::vector<Recovery> got;
  std::vector<std::string> addresses;
  std::vector<std::uint64_t> documents;
  with_window(seen, [&](shell::WebviewEvents& view) {
    addresses.push_back(view.last_address());
    view.address_changed("http://app.test/list");
    view.address_changed("http://app.test/list#item-3");  // pushState or a fragment
    view.address_changed("about:blank");                  // the engine's, not the user's
    addresses.push_back(view.last_address());
    got.push_back(view.engine_failed(EngineFailure::page_exited));
    documents.push_back(view.document());
    for (int i = 0; i < 9; ++i) {
      got.push_back(view.engine_failed(EngineFailure::page_exited));
      (void)view.own_page(shell::PageFailure::process_ended, "", view.last_address());
      view.document_committed();
      view.address_changed("http://app.test/error-page-address");
    }
    addresses.push_back(view.last_address());
    got.push_back(view.engine_failed(EngineFailure::engine_exited));
    documents.push_back(view.document());
  });
  EXPECT_EQ(addresses, (std::vector<std::string>{"http://app.test/", "http://app.test/list#item-3",
                                                 "http://app.test/list#item-3"}));
  std::vector<Recovery> expected{Recovery::reload};
  expected.insert(expected.end(), 10, Recovery::show);
  EXPECT_EQ(got, expected);
  // An ended process ends its document.
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[0], 2u);
  EXPECT_EQ(documents[1], 2u + 9 * 2 + 1);
}

// A page that does not answer is waited for: the user is asked at the
// first report, not again while the question is up or within the wait
// they chose, and the question goes once the page answers or a new
// document comes.
TEST(WebviewState, AHungPageIsAskedAboutNeverCountedAsACrash) {
  Seen seen;
  std::vector<bool> asked, gone;
  std::vector<shell::Recovery> crash;
  with_window(seen, [&](shell::WebviewEvents& view) {
    for (int i = 0; i < 10; ++i) asked.push_back(view.page_unresponsive());
    view.hang_wait();
    asked.push_back(view.page_unresponsive());  // within the wait
    gone.push_back(view.page_responsive());
    gone.push_back(view.page_responsive());
    asked.push_back(view.page_unresponsive());
    view.document_committed();
    gone.push_back(view.page_responsive());
    // None of it was a crash: the first still reloads.
    crash.push_back(view.engine_failed(shell::EngineFailure::page_exited));
  });
  std::vector<bool> want(10, false);
  want[0] = true;
  want.push_back(false);
  want.push_back(true);
  EXPECT_EQ(asked, want);
  EXPECT_EQ(gone, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(crash, std::vector<shell::Recovery>{shell::Recovery::reload});
}

}  // namespace
