// The navigation policy and the URL opener through the real engine, with a
// real default handler: a desktop entry in a private data folder, registered
// for the web, mail and telephone schemes, that records what it is given.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "config/context.h"
#include "engine.h"
#include "harness.h"
#include "opener/opener.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "src/lib/startup.h"
#include "xdriver.h"

// From GDK's X11 backend; declared here to keep Xlib's macros out of the test.
extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace {

using namespace e2e;

// How long a step waits for what shows its outcome before it fails.
constexpr int kBoundMs = 5000;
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

// What the engine reported to the view, in order: the policy questions it
// asked ("navigation", "new window", "response"), loads that started,
// failed and finished, each with its address.
struct Event {
  std::string kind;
  std::string uri;
};
using Journal = std::vector<Event>;

// Emission hooks run before any handler: the application's handlers stop
// these emissions once they have decided.
gboolean on_decision(GSignalInvocationHint*, guint, const GValue* values, gpointer journal) {
  auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&values[1]));
  const auto type = WebKitPolicyDecisionType(g_value_get_enum(&values[2]));
  WebKitURIRequest* request =
      type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE
          ? webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision))
          : webkit_navigation_action_get_request(
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
  const char* uri = webkit_uri_request_get_uri(request);
  static_cast<Journal*>(journal)->push_back(
      {type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE            ? "response"
       : type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "new window"
                                                               : "navigation",
       uri ? uri : ""});
  return TRUE;
}

gboolean on_failed(GSignalInvocationHint*, guint, const GValue* values, gpointer journal) {
  const char* uri = g_value_get_string(&values[2]);
  static_cast<Journal*>(journal)->push_back({"failed", uri ? uri : ""});
  return TRUE;
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer journal) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<Journal*>(journal)->push_back(
      {event == WEBKIT_LOAD_STARTED ? "started" : "finished", uri ? uri : ""});
}

// One thing a step waits for: `done` polled on the loop, after `start`.
// `quiet`: the step fails if it began a load in the window.
struct Until {
  std::string what;
  std::function<bool()> done;
  std::function<void()> start = {};
  bool quiet = false;
};

// Waits for each of `untils` in turn, each for at most kBoundMs; `next`
// with the one that ran out, or null.
void await_all(std::shared_ptr<const std::vector<Until>> untils, std::size_t i,
               std::function<void(const Until*)> next) {
  if (i == untils->size()) return next(nullptr);
  const Until& u = (*untils)[i];
  if (u.start) u.start();
  wait_until(u.done, kBoundMs, [untils, i, next](bool ok) {
    if (!ok) return next(&(*untils)[i]);
    await_all(untils, i + 1, next);
  });
}

TEST(NavigationInTheEngine, KeepsTheWindowOnTheApplicationAndHandsTheRestToTheSystem) {
  ProxyRecorder hosted(kHostedPage, {{"http://workbay.velmora.com/base", kBasePage},
                                     {"http://workbay.velmora.com/refresh", kRefreshPage},
                                     {"http://workbay.velmora.com/redirect",
                                      "redirect:http://foreign.test/redirected"}});
  XServer x{false};
  ASSERT_TRUE(x.ok());
  TempDir home;
  const fs::path record = fs::path(home.path()) / "record.txt";
  // Also for schemes never to be handed off, so that such a hand-off shows.
  register_url_recorder(home, record, {"file", "velmora-other"});
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (home.path() + "/data:/usr/local/share:/usr/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home.path() + "/cache").c_str(), 1);
  setenv("http_proxy", hosted.url().c_str(), 1);
  setenv("https_proxy", hosted.url().c_str(), 1);

  std::map<std::string, std::string> seen;  // what each step saw
  std::string failure;                      // the step whose outcome never came, and why
  Journal journal;
  std::size_t mark = 0;  // where in the journal the current step began
  WebKitWebView* view = nullptr;
  Chain steps;
  std::vector<std::pair<guint, gulong>> hooks;  // signal, emission hook
  auto page_uri = [&] {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return std::string(uri ? uri : "");
  };
  auto since_mark = [&](const std::string& kind, const std::string& uri) {
    for (std::size_t i = mark; i < journal.size(); ++i)
      if (journal[i].kind == kind && (uri.empty() || journal[i].uri == uri)) return true;
    return false;
  };

  // What shows a step's outcome. The hand-offs are counted: the next one is
  // the record's next line, whose text the final check reads.
  std::size_t handoffs = 0;
  auto handed = [&] {
    const std::size_t n = ++handoffs;
    return Until{"hand-off number " + std::to_string(n),
                 [&, n] { return recorded(record).size() >= n; }};
  };
  // The policy was asked about `uri` (its answer is given before the loop
  // turns again).
  auto decided = [&](std::string kind, std::string uri) {
    return Until{"the " + kind + " decision for " + uri,
                 [&, kind, uri] { return since_mark(kind, uri); }};
  };
  auto failed = [&](std::string uri) {
    return Until{"the load of " + uri + " failing", [&, uri] { return since_mark("failed", uri); }};
  };
  auto finished = [&](std::string uri) {
    return Until{"a finished load of " + uri, [&, uri] { return since_mark("finished", uri); }};
  };
  // The load the step began is over: it finished, and nothing loads now.
  auto ended = [&] {
    return Until{"the end of the load",
                 [&] { return since_mark("finished", "") && !webkit_web_view_is_loading(view); }};
  };
  // Something that happens only after what the step could still cause: a
  // request the page makes now reaching the proxy. A navigation the policy
  // let through would have begun by then.
  auto fence = [&](std::string name) {
    const std::string path = "/fence-" + name;
    return Until{"the page's request for " + path,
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
  };

  // Runs `act`, then waits for `untils`; the step then notes its result and
  // the page shown, or on a wait that ran out ends the run.
  using Act = std::function<void(std::function<void(std::string)>)>;
  auto step = [&](std::string name, Act act, std::vector<Until> untils) {
    auto waits = std::make_shared<const std::vector<Until>>(std::move(untils));
    steps.steps.push_back([&, name, act, waits](std::function<void()> next) {
      mark = journal.size();
      act([&, name, waits, next](std::string r) {
        await_all(waits, 0, [&, name, r, waits, next](const Until* missing) {
          bool quiet = false;
          for (const auto& u : *waits) quiet = quiet || u.quiet;
          if (missing || (quiet && since_mark("started", ""))) {
            failure = name + ": " +
                      (missing ? missing->what + " did not come within " +
                                     std::to_string(kBoundMs) + " ms"
                               : std::string("a load began in the window")) +
                      "; page " + page_uri() + "; the view saw:";
            for (std::size_t i = mark; i < journal.size(); ++i)
              failure += " " + journal[i].kind + " " + journal[i].uri + ";";
            return steps.finished();
          }
          seen[name] = r + " | page " + page_uri();
          next();
        });
      });
    });
  };
  auto js_step = [&](std::string name, std::string body, std::vector<Until> untils) {
    step(
        name, [&, body](auto done) { call_js(view, body, "", done); }, std::move(untils));
  };
  // A real click through the X server on the element `id`.
  xdriver::Display display(x.display());
  unsigned long xid = 0;
  auto click_step = [&](std::string name, std::string id, unsigned button,
                        xdriver::Display::Modifiers modifiers, std::vector<Until> untils) {
    step(
        name,
        [&, id, button, modifiers](auto done) {
          const std::string where =
              "const r = document.getElementById('" + id +
              "').getBoundingClientRect();"
              "return JSON.stringify([r.left + r.width / 2, r.top + r.height / 2]);";
          call_js(view, where, "", [&, button, modifiers, done](std::string r) {
            auto centre = nlohmann::json::parse(r, nullptr, false);
            bool clicked =
                centre.is_array() && display.click(xid, int(centre[0].get<double>()),
                                                   int(centre[1].get<double>()), button, modifiers);
            done(clicked ? "clicked" : "no click");
          });
        },
        std::move(untils));
  };

  click_step("plain", "plain", 1, {}, {failed("https://foreign.test/plain"), handed(), ended()});
  click_step("middle", "blank", 2, {},
             {decided("new window", "https://foreign.test/blank"), fence("middle")});
  js_step("frame",
          "return await new Promise((resolve) => {"
          "  addEventListener('message', (e) => resolve(e.data), {once: true});"
          "  const f = document.createElement('iframe'); f.src = 'http://foreign.test/frame';"
          "  document.body.appendChild(f); setTimeout(() => resolve('no frame'), " +
              std::to_string(kBoundMs) + "); });",
          {fence("frame")});
  // The answer to window.open is the script's own result.
  js_step("window.open", "return String(window.open('http://foreign.test/popup'));",
          {fence("window.open")});
  click_step("blank", "blank", 1, {}, {handed(), fence("blank")});
  js_step("upper", "document.getElementById('upper').click(); return 'clicked';",
          {decided("new window", "https://foreign.test/upper"), fence("upper")});
  js_step("mail", "document.getElementById('mail').click(); return 'clicked';",
          {handed(), fence("mail")});
  js_step("location", "location.href = 'http://foreign.test/top'; return 'moved';",
          {failed("http://foreign.test/top"), handed(), ended()});
  // The engine refuses a web page's move to a file before it asks the policy.
  js_step("file", "location.href = 'file:///etc/passwd'; return 'moved';", {fence("file")});
  click_step("ctrl", "ctrl", 1, {.ctrl = true}, {handed(), fence("ctrl")});
  click_step("shift", "shift", 1, {.shift = true}, {handed(), fence("shift")});
  js_step("custom", "clickOn('custom', {ctrlKey: true}); return 'clicked';",
          {decided("navigation", "velmora-other://x/"), fence("custom")});
  js_step("cancelled", "clickOn('cancelled'); return 'clicked';", {fence("cancelled")});
  js_step("svg", "setTimeout(() => clickOn('svg')); return 'clicked';",
          {decided("new window", "https://foreign.test/svg"), fence("svg")});
  js_step("redirect", "location.href = '/redirect'; return 'moved';",
          {failed("http://foreign.test/redirected"), handed(), ended()});
  js_step("refresh", "location.href = '/refresh'; return 'moved';",
          {finished("http://workbay.velmora.com/refresh"), handed(), ended()});
  js_step("base", "location.href = '/base'; return 'moved';",
          {finished("http://workbay.velmora.com/base"), ended()});
  js_step("inherit", "document.getElementById('inherit').click(); return 'clicked';",
          {handed(), fence("inherit")});
  js_step("empty", "document.getElementById('empty').click(); return 'clicked';",
          {decided("new window", "http://workbay.velmora.com/empty"), fence("empty")});

  js_step("secondary", "location.href = 'http://workbay.velmora.app/second'; return 'moved';",
          {finished("http://workbay.velmora.app/second"), ended()});
  js_step("capitals", "location.href = 'http://WORKBAY.VELMORA.COM:8080/caps'; return 'moved';",
          {finished("http://workbay.velmora.com:8080/caps"), ended()});
  js_step("tel", "location.href = 'tel:+15551234'; return 'moved';",
          {failed("tel:+15551234"), handed(), ended()});
  js_step("scheme", "location.href = 'velmora-other://x/'; return 'moved';",
          {decided("navigation", "velmora-other://x/"), fence("scheme")});
  js_step("dot", "location.href = 'http://workbay.velmora.com./dot'; return 'moved';",
          {failed("http://workbay.velmora.com./dot"), handed(), ended()});
  // A last hand-off, which must be the record's last line: hand-offs are
  // launched in order, so an extra one a step caused comes before it.
  const std::string sentinel = "https://foreign.test/last";
  js_step("last", "location.href = '" + sentinel + "'; return 'moved';",
          {handed(), Until{"the last hand-off", [&] {
                             auto lines = recorded(record);
                             return !lines.empty() && lines.back() == sentinel;
                           }}});

  shell::AppBuilder builder;
  builder.plugin(opener::init());
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    if (auto r = app::setup(app, "http://workbay.velmora.com/"); !r) return r;
    GListModel* toplevels = gtk_window_get_toplevels();
    auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, 0));
    g_object_unref(w);
    view = view_in(w);
    gtk_widget_realize(GTK_WIDGET(w));
    xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(w)));
    steps.finished = [w] { gtk_window_destroy(w); };
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &journal);
    hooks.push_back({g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0});
    hooks.back().second =
        g_signal_add_emission_hook(hooks.back().first, 0, on_decision, &journal, nullptr);
    hooks.push_back({g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW), 0});
    hooks.back().second =
        g_signal_add_emission_hook(hooks.back().first, 0, on_failed, &journal, nullptr);
    // The first finished load can be the empty document before the hosted page.
    wait_until([&] { return since_mark("finished", "http://workbay.velmora.com/"); }, 30000,
               [&](bool ok) {
                 if (!ok) {
                   failure = "the hosted page never loaded";
                   return steps.finished();
                 }
                 steps.run();
               });
    give_up_after(150, &failure, [&] { steps.finished(); });
    return {};
  });
  auto run =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  for (auto [signal, hook] : hooks)
    if (hook) g_signal_remove_emission_hook(signal, hook);
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_EQ(failure, "");

  const std::string home_page = " | page http://workbay.velmora.com/";
  EXPECT_EQ(seen["frame"], "frame http://foreign.test/frame" + home_page);
  EXPECT_EQ(seen["window.open"], "null" + home_page);
  EXPECT_EQ(seen["blank"], "clicked" + home_page);
  EXPECT_EQ(seen["upper"], "clicked" + home_page);
  EXPECT_EQ(seen["mail"], "clicked" + home_page);
  EXPECT_EQ(seen["location"], "moved" + home_page);
  EXPECT_EQ(seen["file"], "moved" + home_page);
  EXPECT_EQ(seen["plain"], "clicked" + home_page);
  EXPECT_EQ(seen["middle"], "clicked" + home_page);
  for (const char* step : {"ctrl", "shift", "custom", "cancelled", "svg"})
    EXPECT_EQ(seen[step], "clicked" + home_page) << step;
  EXPECT_EQ(seen["redirect"], "moved" + home_page);
  EXPECT_EQ(seen["refresh"], "moved | page http://workbay.velmora.com/refresh");
  EXPECT_EQ(seen["base"], "moved | page http://workbay.velmora.com/base");
  EXPECT_EQ(seen["inherit"], "clicked | page http://workbay.velmora.com/base");
  // Not routed by the script; WebKit then takes the base target for an empty
  // attribute, and the new-window request is refused.
  EXPECT_EQ(seen["empty"], "clicked | page http://workbay.velmora.com/base");
  EXPECT_EQ(seen["secondary"], "moved | page http://workbay.velmora.app/second");
  const std::string caps = " | page http://workbay.velmora.com:8080/caps";
  for (const char* step : {"capitals", "tel", "scheme", "dot"})
    EXPECT_EQ(seen[step], "moved" + caps) << step;
  // Exactly these reached the system's handler, in this order.
  EXPECT_EQ(recorded(record), (std::vector<std::string>{
                                  "https://foreign.test/plain", "https://foreign.test/blank",
                                  "mailto:someone@foreign.test", "http://foreign.test/top",
                                  "http://foreign.test/ctrl", "https://foreign.test/shift",
                                  "http://foreign.test/redirected", "http://foreign.test/refreshed",
                                  "http://workbay.velmora.com/inherit", "tel:+15551234",
                                  "http://workbay.velmora.com./dot", sentinel}));
}

}  // namespace
