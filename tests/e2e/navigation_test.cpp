// The navigation policy and the URL opener through the real engine, with a
// real default handler: a desktop entry in a private data folder, registered
// for the web, mail and telephone schemes, that records what it is given.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/context.h"
#include "engine.h"
#include "harness.h"
#include "opener/opener.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "src/lib/startup.h"
#include "steps.h"
#include "xdriver.h"

namespace {

using namespace e2e;

namespace fs = std::filesystem;

// The hosted application (every plain-http address reaches it through the
// proxy). As a frame on another host it reports that it loaded.
constexpr const char* kHostedPage = R"html(<!doctype html><title>hosted</title>
<script>
if (location.hostname !== 'workbay.velmora.com') parent.postMessage('frame ' + location.href, '*');
</script>
<p><a id="plain" href="https://foreign.test/plain">plain</a></p>
<p><a id="blank" href="https://foreign.test/blank" target="_blank">blank</a></p>
<a id="upper" href="https://foreign.test/upper" target="_BLANK">upper</a>
<a id="mail" href="mailto:someone@foreign.test" target="_blank">mail</a>
<p><a id="ctrl" href="http://foreign.test/ctrl">ctrl</a></p>
<p><a id="shift" href="https://foreign.test/shift">shift</a></p>
<a id="custom" href="velmora-other://x/">custom</a>
<a id="cancelled" href="https://foreign.test/cancelled" target="_blank"
   onclick="event.preventDefault()">cancelled</a>
<svg><a id="svg" href="https://foreign.test/svg" target="_blank"><text y="10">svg</text></a></svg>
<script>
function clickOn(id, modifiers) {
  document.getElementById(id).dispatchEvent(new MouseEvent('click',
      Object.assign({bubbles: true, cancelable: true, composed: true, button: 0}, modifiers)));
}
</script>
)html";

// A page whose links take their target from base[target].
constexpr const char* kBasePage = R"html(<!doctype html><title>base</title>
<base target="_blank">
<a id="inherit" href="http://workbay.velmora.com/inherit">inherit</a>
<a id="empty" href="http://workbay.velmora.com/empty" target="">empty</a>
)html";

constexpr const char* kRefreshPage = R"html(<!doctype html><title>refresh</title>
<meta http-equiv="refresh" content="0;url=http://foreign.test/refreshed">
)html";

// What shows a step's outcome, waited for in order.
struct Wait {
  enum Kind {
    failed,      // the load of `uri` failing
    handed,      // `uri` reaching the system's handler during the step
    last,        // `uri` being the record's last line
    ended,       // the load the step began is over
    fence,       // a request the page makes after the step reaching the proxy
    new_window,  // the new-window question for `uri` asked
    navigation,  // the navigation question for `uri` asked
    finished,    // a finished load of `uri`
  } kind;
  std::string uri = {};
};

// A step: a real click through the X server on the element `what` (with
// `button` and `modifiers`), or the script `what` run in the page; what it
// waits for; then the result it gives, the page shown after it and what
// reached the system's handler during it.
struct Step {
  std::string name;
  bool click;
  std::string what;
  std::vector<Wait> waits;
  std::string result;
  std::string page;
  std::vector<std::string> handed = {};
  unsigned button = 1;
  xdriver::Display::Modifiers modifiers = {};
};

void PrintTo(const Step& s, std::ostream* os) {
  *os << s.name;
}

const std::string kHome = "http://workbay.velmora.com/";
const std::string kBase = "http://workbay.velmora.com/base";
const std::string kCaps = "http://workbay.velmora.com:8080/caps";
// A last hand-off, which must be the record's last line: hand-offs are
// launched in order, so an extra one a step caused comes before it.
const std::string kSentinel = "https://foreign.test/last";

std::string moving_to(const std::string& address) {
  return "location.href = '" + address + "'; return 'moved';";
}
std::string clicking(const std::string& id) {
  return "document.getElementById('" + id + "').click(); return 'clicked';";
}

const std::vector<Step> kSteps = {
    {"plain",
     true,
     "plain",
     {{Wait::failed, "https://foreign.test/plain"},
      {Wait::handed, "https://foreign.test/plain"},
      {Wait::ended}},
     "clicked",
     kHome,
     {"https://foreign.test/plain"}},
    {"middle",
     true,
     "blank",
     {{Wait::new_window, "https://foreign.test/blank"}, {Wait::fence}},
     "clicked",
     kHome,
     {},
     2},
    {"frame",
     false,
     "return await new Promise((resolve) => {"
     "  addEventListener('message', (e) => resolve(e.data), {once: true});"
     "  const f = document.createElement('iframe'); f.src = 'http://foreign.test/frame';"
     "  document.body.appendChild(f); setTimeout(() => resolve('no frame'), " +
         std::to_string(kStepBoundMs) + "); });",
     {{Wait::fence}},
     "frame http://foreign.test/frame",
     kHome},
    // The answer to window.open is the script's own result.
    {"window.open",
     false,
     "return String(window.open('http://foreign.test/popup'));",
     {{Wait::fence}},
     "null",
     kHome},
    {"blank",
     true,
     "blank",
     {{Wait::handed, "https://foreign.test/blank"}, {Wait::fence}},
     "clicked",
     kHome,
     {"https://foreign.test/blank"}},
    {"upper",
     false,
     clicking("upper"),
     {{Wait::new_window, "https://foreign.test/upper"}, {Wait::fence}},
     "clicked",
     kHome},
    {"mail",
     false,
     clicking("mail"),
     {{Wait::handed, "mailto:someone@foreign.test"}, {Wait::fence}},
     "clicked",
     kHome,
     {"mailto:someone@foreign.test"}},
    {"location",
     false,
     moving_to("http://foreign.test/top"),
     {{Wait::failed, "http://foreign.test/top"},
      {Wait::handed, "http://foreign.test/top"},
      {Wait::ended}},
     "moved",
     kHome,
     {"http://foreign.test/top"}},
    // The engine refuses a web page's move to a file before it asks the policy.
    {"file", false, moving_to("file:///etc/passwd"), {{Wait::fence}}, "moved", kHome},
    {"ctrl",
     true,
     "ctrl",
     {{Wait::handed, "http://foreign.test/ctrl"}, {Wait::fence}},
     "clicked",
     kHome,
     {"http://foreign.test/ctrl"},
     1,
     {.ctrl = true}},
    {"shift",
     true,
     "shift",
     {{Wait::handed, "https://foreign.test/shift"}, {Wait::fence}},
     "clicked",
     kHome,
     {"https://foreign.test/shift"},
     1,
     {.shift = true}},
    {"custom",
     false,
     "clickOn('custom', {ctrlKey: true}); return 'clicked';",
     {{Wait::navigation, "velmora-other://x/"}, {Wait::fence}},
     "clicked",
     kHome},
    {"cancelled",
     false,
     "clickOn('cancelled'); return 'clicked';",
     {{Wait::fence}},
     "clicked",
     kHome},
    {"svg",
     false,
     "setTimeout(() => clickOn('svg')); return 'clicked';",
     {{Wait::new_window, "https://foreign.test/svg"}, {Wait::fence}},
     "clicked",
     kHome},
    {"redirect",
     false,
     moving_to("/redirect"),
     {{Wait::failed, "http://foreign.test/redirected"},
      {Wait::handed, "http://foreign.test/redirected"},
      {Wait::ended}},
     "moved",
     kHome,
     {"http://foreign.test/redirected"}},
    {"refresh",
     false,
     moving_to("/refresh"),
     {{Wait::finished, "http://workbay.velmora.com/refresh"},
      {Wait::handed, "http://foreign.test/refreshed"},
      {Wait::ended}},
     "moved",
     "http://workbay.velmora.com/refresh",
     {"http://foreign.test/refreshed"}},
    {"base", false, moving_to("/base"), {{Wait::finished, kBase}, {Wait::ended}}, "moved", kBase},
    {"inherit",
     false,
     clicking("inherit"),
     {{Wait::handed, "http://workbay.velmora.com/inherit"}, {Wait::fence}},
     "clicked",
     kBase,
     {"http://workbay.velmora.com/inherit"}},
    // Not routed by the script; WebKit then takes the base target for an
    // empty attribute, and the new-window request is refused.
    {"empty",
     false,
     clicking("empty"),
     {{Wait::new_window, "http://workbay.velmora.com/empty"}, {Wait::fence}},
     "clicked",
     kBase},
    {"secondary",
     false,
     moving_to("http://workbay.velmora.app/second"),
     {{Wait::finished, "http://workbay.velmora.app/second"}, {Wait::ended}},
     "moved",
     "http://workbay.velmora.app/second"},
    {"capitals",
     false,
     moving_to("http://WORKBAY.VELMORA.COM:8080/caps"),
     {{Wait::finished, kCaps}, {Wait::ended}},
     "moved",
     kCaps},
    {"tel",
     false,
     moving_to("tel:+15551234"),
     {{Wait::failed, "tel:+15551234"}, {Wait::handed, "tel:+15551234"}, {Wait::ended}},
     "moved",
     kCaps,
     {"tel:+15551234"}},
    {"scheme",
     false,
     moving_to("velmora-other://x/"),
     {{Wait::navigation, "velmora-other://x/"}, {Wait::fence}},
     "moved",
     kCaps},
    {"dot",
     false,
     moving_to("http://workbay.velmora.com./dot"),
     {{Wait::failed, "http://workbay.velmora.com./dot"},
      {Wait::handed, "http://workbay.velmora.com./dot"},
      {Wait::ended}},
     "moved",
     kCaps,
     {"http://workbay.velmora.com./dot"}},
    {"last",
     false,
     moving_to(kSentinel),
     {{Wait::handed, kSentinel}, {Wait::last, kSentinel}},
     "moved",
     kCaps,
     {kSentinel}},
};

// Exactly these reach the system's handler, in this order.
std::vector<std::string> all_handed() {
  std::vector<std::string> all;
  for (const auto& s : kSteps) all.insert(all.end(), s.handed.begin(), s.handed.end());
  return all;
}

// The program, run once for the suite with every step of kSteps.
struct ProgramRun {
  std::string failure;  // the run itself failed
  Steps steps;
  std::vector<std::vector<std::string>> handed;  // during each step, in kSteps' order
  std::vector<std::string> record_lines;         // the whole record at the end

  ProgramRun() {
    ProxyRecorder hosted(kHostedPage, {{kBase, kBasePage},
                                       {"http://workbay.velmora.com/refresh", kRefreshPage},
                                       {"http://workbay.velmora.com/redirect",
                                        "redirect:http://foreign.test/redirected"}});
    XServer x{false};
    if (!x.ok()) {
      failure = "no X server";
      return;
    }
    TempDir home;
    const std::string record = (fs::path(home.path()) / "record.txt").string();
    // Also for schemes never to be handed off, so that such a hand-off shows.
    register_url_recorder(home, record, {"file", "velmora-other"});
    use_session(x.display(), home);
    setenv("http_proxy", hosted.url().c_str(), 1);
    setenv("https_proxy", hosted.url().c_str(), 1);

    Journal journal;
    std::size_t mark = 0;         // where in the journal the current step began
    std::size_t record_mark = 0;  // how many hand-offs came before it
    WebKitWebView* view = nullptr;
    xdriver::Display display(x.display());
    unsigned long xid = 0;
    auto page_uri = [&] {
      const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
      return std::string(uri ? uri : "");
    };
    auto handed_now = [&] {
      auto lines = recorded(record);
      return std::vector<std::string>(lines.begin() + long(std::min(record_mark, lines.size())),
                                      lines.end());
    };
    bool begun = false;
    steps.on_begin = [&] {
      if (begun) handed.push_back(handed_now());
      begun = true;
      mark = journal.size();
      record_mark = recorded(record).size();
    };
    steps.page = page_uri;
    steps.load_began = [&] { return journal.since(mark, "started"); };
    steps.describe = [&] { return journal.describe(mark); };

    auto until = [&](const Step& s, const Wait& w) -> Until {
      switch (w.kind) {
        case Wait::failed:
          return {"the load of " + w.uri + " failing",
                  [&, w] { return journal.since(mark, "failed", w.uri); }};
        case Wait::handed:
          return {"the hand-off of " + w.uri, [&, w] {
                    for (const auto& l : handed_now())
                      if (l == w.uri) return true;
                    return false;
                  }};
        case Wait::last:
          return {"the hand-off of " + w.uri + " as the last", [&, w] {
                    auto lines = recorded(record);
                    return !lines.empty() && lines.back() == w.uri;
                  }};
        case Wait::ended:
          // It finished, and nothing loads now.
          return {"the end of the load", [&] {
                    return journal.since(mark, "finished") && !webkit_web_view_is_loading(view);
                  }};
        case Wait::fence: {
          // Something that happens only after what the step could still
          // cause: a request the page makes now reaching the proxy. A
          // navigation the policy let through would have begun by then.
          const std::string path = "/fence-" + case_name(s.name);
          return {"the page's request for " + path,
                  [&, path] {
                    for (const auto& r : hosted.requests())
                      if (r.find(path + " ") != std::string::npos) return true;
                    return false;
                  },
                  [&, path] {
                    call_js(view, "fetch('" + path + "', {cache: 'no-store'}).catch(() => {});", "",
                            [](std::string) {});
                  },
                  true};
        }
        case Wait::new_window:
        case Wait::navigation: {
          // The policy was asked (its answer is given before the loop turns
          // again).
          const std::string kind = w.kind == Wait::new_window ? "new window" : "navigation";
          return {"the " + kind + " decision for " + w.uri,
                  [&, kind, w] { return journal.since(mark, kind, w.uri); }};
        }
        case Wait::finished:
          return {"a finished load of " + w.uri,
                  [&, w] { return journal.since(mark, "finished", w.uri); }};
      }
      return {};
    };
    for (const Step& s : kSteps) {
      std::vector<Until> untils;
      for (const Wait& w : s.waits) untils.push_back(until(s, w));
      if (!s.click) {
        steps.add(s.name, script(view, s.what), std::move(untils));
        continue;
      }
      steps.add(
          s.name,
          [&, id = s.what, button = s.button, modifiers = s.modifiers](auto done) {
            const std::string where =
                "const r = document.getElementById('" + id +
                "').getBoundingClientRect();"
                "return JSON.stringify([r.left + r.width / 2, r.top + r.height / 2]);";
            call_js(view, where, "", [&, button, modifiers, done](std::string r) {
              auto centre = nlohmann::json::parse(r, nullptr, false);
              bool clicked = centre.is_array() &&
                             display.click(xid, int(centre[0].get<double>()),
                                           int(centre[1].get<double>()), button, modifiers);
              done(clicked ? "clicked" : "no click");
            });
          },
          std::move(untils));
    }

    shell::AppBuilder builder;
    builder.plugin(opener::init());
    builder.setup([&](shell::App& app) -> shell::Result<void> {
      if (auto r = app::setup(app, kHome); !r) return r;
      auto* w = first_window();
      view = view_in(w);
      xid = x_window_of(w);
      journal.watch(view);
      auto close = [w] { gtk_window_destroy(w); };
      // The first finished load can be the empty document before the hosted page.
      wait_until([&] { return journal.since(0, "finished", kHome); }, 30000,
                 [&, close](bool ok) {
                   if (!ok) {
                     failure = "the hosted page never loaded";
                     return close();
                   }
                   steps.run([&, close] {
                     handed.push_back(handed_now());
                     close();
                   });
                 });
      give_up_after(50, &failure, close);
      return {};
    });
    auto run =
        std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
    if (!run) failure = run.error().message;
    record_lines = recorded(record);
  }
};

class NavigationInTheEngine : public CasesOfOneRun<ProgramRun, Step> {};

TEST_P(NavigationInTheEngine, KeepsTheWindowOnTheApplicationAndHandsTheRestToTheSystem) {
  const ProgramRun& run = the_run<ProgramRun>();
  const Step& s = GetParam();
  const Outcome& o = run.steps.outcome(s.name);
  ASSERT_TRUE(reached(o, run.failure));
  EXPECT_EQ(o.result, s.result);
  EXPECT_EQ(o.page, s.page);
  std::size_t at = 0;
  while (at < kSteps.size() && kSteps[at].name != s.name) ++at;
  ASSERT_LT(at, run.handed.size());
  // What a step hands off may reach the handler during the next one: an
  // extra hand-off here can be the step before's.
  EXPECT_EQ(run.handed[at], s.handed) << "reached the system's handler during the step";
}

INSTANTIATE_TEST_SUITE_P(Steps, NavigationInTheEngine, ::testing::ValuesIn(kSteps),
                         [](const auto& info) { return case_name(info.param.name); });

class NavigationInTheEngineRecord : public ::testing::Test {
 public:
  static void SetUpTestSuite() { the_run<ProgramRun>(); }
};

TEST_F(NavigationInTheEngineRecord, HoldsEveryHandOffOnceInOrder) {
  const ProgramRun& run = the_run<ProgramRun>();
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.record_lines, all_handed());
}

}  // namespace
