// The bridge and its access check through the real engine: a local page in
// the window "main", the same page in another window, a cross-origin frame
// inside the local page, and a page of the hosted application.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/assets.h"
#include "config/context.h"
#include "engine.h"
#include "harness.h"
#include "opener/opener.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/local/local.h"
#include "shell/window.h"
#include "steps.h"

namespace {

using namespace e2e;
using nlohmann::json;

// Runs each [identifier, args] through the bridge; {ok: value} or {err: text}.
constexpr const char* kCalls = R"js(
const out = [];
for (const [cmd, args] of JSON.parse(calls)) {
  try { out.push({ok: await window.__VELMORA_BRIDGE__.invoke(cmd, args)}); }
  catch (e) { out.push({err: String(e)}); }
}
return JSON.stringify(out);
)js";

// What a cross-origin frame inside the page can reach of the bridge.
constexpr const char* kFrame = R"js(
return await new Promise((resolve) => {
  addEventListener('message', (e) => resolve(e.data), {once: true});
  const f = document.createElement('iframe');
  f.src = 'data:text/html,' + encodeURIComponent(`<script>
    const r = {};
    r.own = typeof window.__VELMORA_BRIDGE__;
    try { r.top = typeof top.__VELMORA_BRIDGE__; } catch (e) { r.top = 'blocked'; }
    r.handler = typeof (window.webkit && window.webkit.messageHandlers &&
                        window.webkit.messageHandlers.velmora);
    parent.postMessage(JSON.stringify(r), '*');
  <\/script>`);
  document.body.appendChild(f);
  setTimeout(() => resolve('"timeout"'), 10000);
});
)js";

// A listener in the page, and an event emitted to it through the native side.
constexpr const char* kEvents = R"js(
const bridge = window.__VELMORA_BRIDGE__;
const got = new Promise((resolve) => {
  const handler = bridge.callback(resolve);
  bridge.invoke('plugin:event|listen', {event: 'ping', handler})
      .then(() => bridge.invoke('plugin:event|emit_to', {target: 'main', event: 'ping', payload: {n: 1}}));
});
const timeout = new Promise((resolve) => setTimeout(() => resolve('timeout'), 10000));
return JSON.stringify(await Promise.race([got, timeout]));
)js";

// The bridge's refusal text, with the identifier put in exactly as it was called:
// "plugin:Window|title" keeps its capital. The tables compare the whole string, so a change of
// wording in the access check fails every case built on it.
std::string refused(const std::string& id) {
  return "Command " + id + " not allowed by ACL";
}

// A call through the bridge and the answer a page of the local origin in
// the window "main" gets.
struct Call {
  // Becomes a step name after a prefix such as "main " or "other ", so it must be unique within
  // its table.
  std::string name;
  json call;  // [identifier, args]
  // An object with the single key `ok` or `err`, the shape kCalls pushes for one call.
  json answer;
};

// Run twice, in "main" and in "other". The answers here hold for "main"; in "other" the same calls
// must all be refused, even those that fail in "main" for a bad argument.
const std::vector<Call> kLocalCalls = {
    {"app name", {"plugin:app|name", json::object()}, {{"ok", "Velmora Workbay"}}},
    {"app version", {"plugin:app|version", json::object()}, {{"ok", "0.1.0"}}},
    {"window title", {"plugin:window|title", json::object()}, {{"ok", "bridge main"}}},
    {"window close",
     {"plugin:window|close", json::object()},
     {{"err", refused("plugin:window|close")}}},
    {"window set_title",
     {"plugin:window|set_title", {{"value", "x"}}},
     {{"err", refused("plugin:window|set_title")}}},
    {"open_path",
     {"plugin:opener|open_path", {{"path", "/etc/passwd"}}},
     {{"err", refused("plugin:opener|open_path")}}},
    {"plugin in capitals",
     {"plugin:Window|title", json::object()},
     {{"err", refused("plugin:Window|title")}}},
    {"unknown plugin",
     {"plugin:nosuch|thing", json::object()},
     {{"err", refused("plugin:nosuch|thing")}}},
    {"listener without event",
     {"plugin:app|register_listener", json::object()},
     {{"err",
       "invalid args `event` for command `plugin:app|register_listener`: missing required "
       "key event"}}},
    {"menu",
     {"plugin:menu|new", json::object()},
     {{"err", "Command plugin:menu|new is not provided by this shell: it installs no menus"}}},
    {"open_url scheme in capitals",
     {"plugin:opener|open_url", {{"url", "HTTPS://foreign.test/caps"}}},
     {{"err", "Not allowed to open url HTTPS://foreign.test/caps"}}},
    {"open_url",
     {"plugin:opener|open_url", {{"url", "https://foreign.test/lower"}}},
     {{"ok", nullptr}}},
    {"open_url with",
     {"plugin:opener|open_url", {{"url", "https://foreign.test/with"}, {"with", "firefox"}}},
     {{"err", "Not allowed to open url https://foreign.test/with with firefox"}}},
    {"open_url file",
     {"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}},
     {{"err", "Not allowed to open url file:///etc/passwd"}}},
    {"open_url without url",
     {"plugin:opener|open_url", json::object()},
     {{"err",
       "invalid args `url` for command `plugin:opener|open_url`: missing required key url"}}},
};

// The same from a page of the hosted application in "main".
const std::vector<Call> kRemoteCalls = {
    {"app name", {"plugin:app|name", json::object()}, {{"err", refused("plugin:app|name")}}},
    {"window title",
     {"plugin:window|title", json::object()},
     {{"err", refused("plugin:window|title")}}},
    // Admitted for the hosted application's pages, and opened.
    {"open_url", {"plugin:opener|open_url", {{"url", "https://example.com/"}}}, {{"ok", nullptr}}},
};

// Exactly these reach the system's handler.
const std::vector<std::string> kOpened = {"https://foreign.test/lower", "https://example.com/"};

// A case: a step of the run and what it must give. `expected` as an
// object names the members the result must have.
struct Case {
  // Must match the name given to `steps.add` letter for letter, since the test looks its outcome
  // up by it.
  std::string name;
  json expected;
};

// GoogleTest finds this by its argument type and prints the case's name in messages instead of the
// raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Builds the expectations from the same tables that ProgramRun takes its calls from. A step added
// there needs an entry here with the same name, or nothing checks it.
std::vector<Case> cases() {
  std::vector<Case> all;
  // Wrapped in an array because kCalls returns a list and each step sends it one call: "main app
  // version" must give [{"ok": "0.1.0"}].
  for (const auto& c : kLocalCalls) all.push_back({"main " + c.name, json::array({c.answer})});
  // The same page in another window has no grant.
  for (const auto& c : kLocalCalls)
    all.push_back(
        {"other " + c.name, json::array({{{"err", refused(c.call[0].get<std::string>())}}})});
  // "blocked" is what the frame's own catch writes when reading a property of `top` throws. The
  // two "undefined" values mean that the frame has neither the bridge object nor the native
  // message handler.
  all.push_back({"frame", {{"own", "undefined"}, {"top", "blocked"}, {"handler", "undefined"}}});
  all.push_back({"events", {{"event", "ping"}, {"payload", {{"n", 1}}}}});
  for (const auto& c : kRemoteCalls) all.push_back({"hosted " + c.name, json::array({c.answer})});
  // Becomes a JSON array, which is compared whole, so the order and the number of the opened
  // addresses count too.
  all.push_back({"opened", kOpened});
  return all;
}

// Looks the windows up by title at the time of the call and skips one that isn't found, so it can
// run before both exist or after one has gone.
void close_test_windows() {
  for (const char* t : {"bridge main", "bridge other"})
    if (auto* v = view_of(t)) gtk_window_destroy(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(v))));
}

// The constructor does the whole run: it sets up the surroundings, queues the steps, starts the
// program and returns when that has ended. The tests then read just `failure` and `steps`.
struct ProgramRun {
  std::string failure;  // the run itself failed
  Steps steps;

  ProgramRun() {
    ProxyRecorder hosted("<!doctype html><title>hosted</title><p>hosted application</p>");
    XServer x{false};
    if (!x.ok()) {
      failure = "no X server";
      return;
    }
    TempDir home;
    use_session(x.display(), home);
    // Set before the program starts, so that the engine's plain http requests go to `hosted`,
    // which answers for the hosted application. The 1 replaces a value inherited from the
    // environment.
    setenv("http_proxy", hosted.url().c_str(), 1);
    const std::string record = home.path() + "/record.txt";
    register_url_recorder(home, record);

    WebKitWebView* main_view = nullptr;
    WebKitWebView* other_view = nullptr;
    // The view is taken by reference because the steps are put together while both pointers are
    // still null; setup fills them later. A copy made here would stay null.
    auto calling = [](WebKitWebView* const& view, const Call& c) {
      return script(view, kCalls, json::array({c.call}).dump());
    };
    for (const auto& c : kLocalCalls) steps.add("main " + c.name, calling(main_view, c));
    for (const auto& c : kLocalCalls) steps.add("other " + c.name, calling(other_view, c));
    steps.add("frame", script(main_view, kFrame, "[]"));
    steps.add("events", script(main_view, kEvents, "[]"));
    // This takes "main" away from the local page, so the steps that need that page come before it
    // and the hosted calls after it.
    steps.add("hosted page",
              [&](auto done) {
                webkit_web_view_load_uri(main_view, "http://workbay.velmora.com/");
                done("");
              },
              {{"the hosted page loaded", [&] {
                  // The loading flag alone isn't enough, as the local page has finished loading
                  // too; the address tells the two apart.
                  const char* uri = webkit_web_view_get_uri(main_view);
                  return !webkit_web_view_is_loading(main_view) &&
                         g_strcmp0(uri, "http://workbay.velmora.com/") == 0;
                }}});
    for (const auto& c : kRemoteCalls) steps.add("hosted " + c.name, calling(main_view, c));
    // Does nothing itself but wait for the recorder, as a hand-off may be written after the bridge
    // has answered. With >=, a surplus address also ends the wait and then shows in the
    // comparison.
    steps.add(
        "opened", [&](auto done) { done(""); },
        {{"every hand-off", [&] { return recorded(record).size() >= kOpened.size(); }}},
        [&] { return json(recorded(record)).dump(); });

    shell::AppBuilder builder;
    builder.plugin(opener::init());
    builder.setup([&](shell::App& app) -> shell::Result<void> {
      auto url = *shell::url::Url::parse(shell::local::origin_own_form() + "/");
      // Both windows load the same address, so the differing answers come from the window and not
      // the page. The titles made here are the ones `view_of` looks for, and "bridge main" is also
      // the expected answer of "window title".
      for (const char* label : {"main", "other"}) {
        shell::WindowBuilder w(app, label, shell::WebviewUrl::external(url));
        w.title(std::string("bridge ") + label).inner_size(800, 600);
        if (auto built = std::move(w).build(); !built) return shell::fail(std::move(built).error());
      }
      main_view = view_of("bridge main");
      other_view = view_of("bridge other");
      // Both windows' pages, each loaded on its own time.
      auto both_loaded = [&] {
        for (WebKitWebView* v : {main_view, other_view}) {
          // The address can be null before a load has begun, and a view not yet loading may still
          // show another page, so both are checked.
          const char* uri = webkit_web_view_get_uri(v);
          if (webkit_web_view_is_loading(v) || !uri ||
              !g_str_has_prefix(uri, shell::local::origin_own_form().c_str()))
            return false;
        }
        return true;
      };
      wait_until(both_loaded, 30000, [&](bool ok) {
        if (!ok) {
          failure = "the local pages never loaded";
          return close_test_windows();
        }
        // The steps start once both pages are up, and closing the windows is passed along as what
        // follows the last one.
        steps.run(close_test_windows);
      });
      // Covers a step that stalls after the pages have loaded, which the wait above can't notice.
      give_up_after(50, &failure, close_test_windows);
      return {};
    });
    // Returns when the program has ended. The setup and the steps hold references to this
    // constructor's locals, so these must outlive the call.
    auto run = std::move(builder).run(config::create_context(config::embedded_assets()).value(),
                                      shell::make_platform_backend());
    if (!run) failure = run.error().message;
  }
};

class BridgeInTheEngine : public CasesOfOneRun<ProgramRun, Case> {};

TEST_P(BridgeInTheEngine, AdmitsAndRefusesByThePermissionTable) {
  const ProgramRun& run = the_run<ProgramRun>();
  const Case& c = GetParam();
  const Outcome& o = run.steps.outcome(c.name);
  ASSERT_TRUE(reached(o, run.failure));
  // Parsing without exceptions: text that isn't JSON gives a discarded value, which then fails the
  // checks below instead of throwing.
  const json seen = json::parse(o.result, nullptr, false);
  // Arrays must match entirely; for an object, just the named members are compared, so an event
  // may carry more than `event` and `payload`.
  if (!c.expected.is_object()) {
    EXPECT_EQ(seen, c.expected) << o.result;
    return;
  }
  // The scripts' own timeouts arrive as the JSON string "timeout" and stop here, with the text
  // shown.
  ASSERT_TRUE(seen.is_object()) << o.result;
  for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(seen[key], value) << key;
}

// Test names can't contain spaces as the case names do, hence the conversion.
INSTANTIATE_TEST_SUITE_P(Steps, BridgeInTheEngine, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return case_name(info.param.name); });

// The program ran every step and ended by itself.
TEST(BridgeInTheEngineRun, EndsByItself) {
  EXPECT_EQ(the_run<ProgramRun>().failure, "");
}

}  // namespace
