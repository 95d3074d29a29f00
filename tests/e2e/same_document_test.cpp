// A move within the document through the real engine: a call still held in
// its command when the page moves by pushState or to a fragment is answered
// in that same document, once.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <vector>

#include "config/context.h"
#include "engine.h"
#include "harness.h"
#include "held_call.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/local/local.h"
#include "shell/window.h"

namespace {

using namespace e2e;

constexpr int kBoundMs = 15000;

// A move within the document (pushState, a fragment) while a call is held
// in its command is no new document: the held answer reaches the page that
// asked, once, after the engine has taken the page's new address.
TEST(SameDocumentInTheEngine, AnAnswerAcrossAMoveWithinTheDocumentReachesIt) {
  struct Move {
    const char* name;
    const char* script;
    std::string address;  // the page's address after it
  };
  const std::string page = shell::local::origin() + "/page";
  const Move moves[] = {
      {"push_state", "history.pushState({}, '', '/pushed'); return 'moved';",
       shell::local::origin() + "/pushed"},
      {"fragment", "location.hash = 'part'; return 'moved';",
       shell::local::origin() + "/pushed#part"},
  };
  XServer x{false};
  ASSERT_TRUE(x.ok());
  TempDir home;
  use_session(x.display(), home);
  Gate gate;
  std::optional<shell::AppHandle> app;
  WebKitWebView* view = nullptr;
  std::string failure;
  std::vector<std::string> seen;  // per move: "<answer> <answers that came>"

  auto at = [&](const std::string& address, bool loading_done) {
    return [&, address, loading_done] {
      const char* uri = webkit_web_view_get_uri(view);
      return (!loading_done || !webkit_web_view_is_loading(view)) && uri && address == uri;
    };
  };
  auto all_answered = [&] {
    const auto calls = app->bridge_calls();
    return calls.received > 0 && calls.answered == calls.received;
  };

  Chain chain;
  for (const auto& move : moves) {
    // The page asks; its call is held in the command.
    chain.steps.push_back([&](std::function<void()> next) {
      gate.entered = false;
      {
        std::lock_guard lock(gate.mutex);
        gate.open = false;
      }
      call_js(view,
              "window.got = undefined; window.answers = 0;"
              "if (!window.counting) {"
              "  window.counting = true;"
              "  document.addEventListener('velmora-bridge-reply', (e) => {"
              "    if (String(e.detail).includes('held')) window.answers++;"
              "  });"
              "}"
              "window.__VELMORA_BRIDGE__.invoke('plugin:app|name')"
              "  .then((v) => { window.got = v; }, (e) => { window.got = String(e); });"
              "return 'asked';",
              "", [&, next](std::string) {
                wait_until([&] { return gate.entered.load(); }, kBoundMs,
                           [&, next](bool ok) {
                             if (!ok) failure = "the call never reached its command";
                             next();
                           });
              });
    });
    // The page moves, and the engine has its new address.
    chain.steps.push_back([&, move](std::function<void()> next) {
      call_js(view, move.script, "", [&, move, next](std::string) {
        wait_until(at(move.address, false), kBoundMs, [&, move, next](bool ok) {
          if (!ok) failure = std::string("the engine never took the ") + move.name + " address";
          next();
        });
      });
    });
    // The held answer goes out; a call after it fences any second one.
    chain.steps.push_back([&](std::function<void()> next) {
      gate.release();
      wait_until(all_answered, kBoundMs, [&, next](bool ok) {
        if (!ok) failure = "the held call was never answered";
        call_js(view, "return await window.__VELMORA_BRIDGE__.invoke('plugin:app|version');", "",
                [&, next](std::string) {
                  call_js(view, "return String(window.got) + ' ' + String(window.answers);", "",
                          [&, next](std::string s) {
                            seen.push_back(s);
                            next();
                          });
                });
      });
    });
  }
  chain.finished = [&] { gtk_window_destroy(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(view)))); };

  shell::AppBuilder builder;
  builder.plugin(std::make_unique<HeldName>(&gate));
  builder.setup([&](shell::App& a) -> shell::Result<void> {
    app = a.handle();
    auto url = shell::url::Url::parse(page);
    shell::WindowBuilder window(a, "main", shell::WebviewUrl::external(*url));
    window.title("moves");
    auto built = std::move(window).build();
    if (!built) return shell::fail(std::move(built).error());
    view = view_of("moves");
    wait_until(at(page, true), kBoundMs, [&](bool ok) {
      if (!ok) failure = "the page never loaded";
      chain.run();
    });
    give_up_after(60, &failure, [&] { chain.finished(); });
    return {};
  });
  auto run =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  gate.release();
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_TRUE(failure.empty()) << failure;
  EXPECT_EQ(seen, (std::vector<std::string>{"held 1", "held 1"}));
}

}  // namespace
