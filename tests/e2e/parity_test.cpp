// The table both engines must decide alike (tests/support/parity.h), played
// through WebKitGTK: navigations a page starts, windows it asks for, a call
// from a document that is not the one shown, and the document scripts.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "config/context.h"
#include "engine.h"
#include "harness.h"
#include "opener/opener.h"
#include "parity.h"
#include "shell/app.h"
#include "shell/bridge/bridge.h"
#include "shell/log.h"
#include "src/lib/startup.h"
#include "steps.h"

namespace {

using namespace e2e;
using nlohmann::json;

constexpr const char* kPage = R"html(<!doctype html><title>Velmora Workbay</title>
<a id="blank" href="https://foreign.test/routed" target="_blank">routed</a>)html";

// The shell's own account of its decisions, from its debug channel.
struct Decisions {
  std::mutex mutex;
  std::vector<std::string> lines;
  bool has(const std::string& text) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines)
      if (l == text) return true;
    return false;
  }
};

// A case of the table, as a step of the run, and the result it must give.
struct Case {
  std::string name;
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// What the system's handler must be given: the routed link's address and
// every navigation's hand-off; nothing else (not the stale call's target,
// not a window's address).
std::vector<std::string> expected_opened() {
  std::vector<std::string> opened = {"https://foreign.test/routed"};
  for (const auto& n : parity::kNavigations)
    if (n.opened) opened.push_back(*n.opened);
  std::sort(opened.begin(), opened.end());
  return opened;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"document scripts", json({{"bridge", "object"},
                                           {"name", "Command plugin:app|name not allowed by ACL"}})
                                         .dump()});
  all.push_back(
      {"stale call",
       json({{"id", 9}, {"error", shell::bridge::no_longer_shown(parity::kStaleCommand)}}).dump()});
  // None opens: one window stays.
  for (const auto& address : parity::kNewWindows) all.push_back({"window " + address, "1 window"});
  for (const auto& n : parity::kNavigations)
    all.push_back({"navigation " + n.address, n.loads ? "loads" : "not loaded"});
  all.push_back({"opened", json(expected_opened()).dump()});
  return all;
}

struct ProgramRun {
  std::string failure;  // the run itself failed
  Steps steps;

  ProgramRun() {
    ProxyRecorder hosted(kPage);
    XServer x{false};
    if (!x.ok()) {
      failure = "no X server";
      return;
    }
    TempDir home;
    use_session(x.display(), home);
    setenv("http_proxy", hosted.url().c_str(), 1);
    const std::string record = home.path() + "/record.txt";
    register_url_recorder(home, record);

    Decisions decisions;
    Journal journal;
    WebKitWebView* view = nullptr;
    auto decided = [&](const std::string& address, const std::string& how) {
      return decisions.has("navigation to " + address + ": " + how);
    };
    auto committed = [&](const std::string& address) {
      return journal.since(0, "committed", address);
    };
    std::size_t mark = 0;
    steps.on_begin = [&] { mark = journal.size(); };
    steps.page = [&] {
      const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
      return std::string(uri ? uri : "");
    };
    steps.describe = [&] {
      std::string text = journal.describe(mark) + " proxy:";
      for (const auto& r : hosted.requests()) text += " [" + r + "]";
      return text;
    };
    auto last_committed = [&] {
      for (auto e = journal.events().rbegin(); e != journal.events().rend(); ++e)
        if (e->kind == "committed") return e->uri;
      return std::string();
    };

    // The document scripts, by what they do: the bridge's call operation
    // is there, its relay reaches the native side, the link-click script
    // routes.
    steps.add("document scripts", script(view, R"js(const b = window.__VELMORA_BRIDGE__;
           const name = await b.invoke('plugin:app|name').then((v) => 'ok ' + v, (e) => String(e));
           document.getElementById('blank').click();
           return JSON.stringify({bridge: typeof b, name});)js"),
              {}, {});
    // A call that names a document other than the one shown, posted where
    // only the bridge's relay can post.
    const json call{{"id", 9},
                    {"cmd", parity::kStaleCommand},
                    {"args", {{"url", parity::kStaleTarget}}},
                    {"url", parity::kStaleDocument}};
    steps.add("stale call", [&, call](auto done) {
      call_js(view, "return await window.webkit.messageHandlers.velmora.postMessage(calls);",
              call.dump(), done, "velmora-bridge");
    });
    for (const auto& address : parity::kNewWindows)
      steps.add(
          "window " + address,
          // From a timer: no user gesture, which WebView2 reports all the same.
          script(view,
                 "setTimeout(() => window.open(" + json(address).dump() + ")); return 'asked';"),
          {{"the shell's answer for " + address,
            [&, address] { return decisions.has("a new window for " + address + " was refused"); },
            {},
            false,
            10000}},
          [] {
            return std::to_string(g_list_model_get_n_items(gtk_window_get_toplevels())) + " window";
          });
    for (const auto& n : parity::kNavigations) {
      // Each case ends on what shows its outcome: its commit, its hand-off
      // reaching the handler, or the shell's decision to cancel.
      std::vector<Until> untils;
      if (n.loads)
        untils.push_back({"the commit of " + n.address,
                          [&, n] { return committed(n.address); },
                          {},
                          false,
                          10000});
      else if (n.opened)
        untils.push_back({"the hand-off of " + *n.opened,
                          [&, n] {
                            for (const auto& r : recorded(record))
                              if (r == *n.opened) return true;
                            return false;
                          },
                          {},
                          false,
                          10000});
      else
        untils.push_back({"the shell's decision to cancel " + n.address,
                          [&, n] { return decided(n.address, "cancelled"); },
                          {},
                          false,
                          10000});
      // Back to the page the cases start from, once the load is over.
      if (n.loads)
        untils.push_back({"the end of the load", [&] {
                            return journal.since(mark, "finished") &&
                                   !webkit_web_view_is_loading(view);
                          }});
      if (n.loads)
        untils.push_back(
            {"the page the cases start from", [&] { return last_committed() == parity::kShown; },
             [&] { call_js(view, "location.href = calls;", parity::kShown, [](std::string) {}); },
             false, 10000});
      steps.add("navigation " + n.address,
                script(view, "location.href = " + json(n.address).dump() + "; return 'moved';"),
                std::move(untils),
                [&, n] { return decided(n.address, "loads") ? "loads" : "not loaded"; });
    }
    steps.add(
        "opened", [](auto done) { done(""); },
        {{"every hand-off",
          [&] { return recorded(record).size() >= expected_opened().size(); },
          {},
          false,
          5000}},
        [&] {
          auto opened = recorded(record);
          std::sort(opened.begin(), opened.end());
          return json(opened).dump();
        });

    shell::AppBuilder builder;
    builder.plugin(opener::init());
    builder.setup([&](shell::App& app) -> shell::Result<void> {
      shell::log::set_sink([&](shell::log::Level, std::string_view text) {
        std::lock_guard lock(decisions.mutex);
        decisions.lines.emplace_back(text);
      });
      if (auto r = app::setup(app, parity::kShown); !r) return r;
      view = view_of("Velmora Workbay");
      journal.watch(view);
      auto close = [&] { gtk_window_destroy(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(view)))); };
      // Once its load is over: at its commit the page may not have its
      // document scripts yet.
      wait_until(
          [&] {
            return journal.since(0, "finished", parity::kShown) &&
                   !webkit_web_view_is_loading(view);
          },
          30000,
          [&, close](bool ok) {
            if (!ok) {
              failure = "the first page never loaded";
              return close();
            }
            steps.run(close);
          });
      give_up_after(50, &failure, close);
      return {};
    });
    auto run =
        std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
    shell::log::set_sink({});
    if (!run) failure = run.error().message;
  }
};

class ParityInTheEngine : public CasesOfOneRun<ProgramRun, Case> {};

TEST_P(ParityInTheEngine, DecidesTheSharedTable) {
  const ProgramRun& run = the_run<ProgramRun>();
  const Case& c = GetParam();
  const Outcome& o = run.steps.outcome(c.name);
  ASSERT_TRUE(reached(o, run.failure));
  if (c.expected.front() == '{')
    EXPECT_EQ(json::parse(o.result, nullptr, false), json::parse(c.expected)) << o.result;
  else
    EXPECT_EQ(o.result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, ParityInTheEngine, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return case_name(info.param.name); });

// The program ran every step and ended by itself.
TEST(ParityInTheEngineRun, EndsByItself) {
  EXPECT_EQ(the_run<ProgramRun>().failure, "");
}

}  // namespace
