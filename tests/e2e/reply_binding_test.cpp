// An answer belongs to the document that asked, through the real engine: a
// call still running when its document is replaced is answered into no
// other document, and the new document's own calls are answered as ever.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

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

TEST(RepliesInTheEngine, AnAnswerForAReplacedDocumentReachesNoOtherDocument) {
  XServer x{false};
  ASSERT_TRUE(x.ok());
  TempDir home;
  use_session(x.display(), home);
  Gate gate;
  std::optional<shell::AppHandle> app;
  WebKitWebView* view = nullptr;
  std::string failure, asked, fence, stray;
  const std::string first = shell::local::origin() + "/first";
  const std::string second = shell::local::origin() + "/second";

  auto loaded_at = [&](const std::string& address) {
    return [&, address] {
      const char* uri = webkit_web_view_get_uri(view);
      return !webkit_web_view_is_loading(view) && uri && address == uri;
    };
  };
  auto all_answered = [&] {
    const auto calls = app->bridge_calls();
    return calls.received > 0 && calls.answered == calls.received;
  };

  Chain chain;
  // The first document asks, and its call is held in the command.
  chain.steps.push_back([&](std::function<void()> next) {
    call_js(view,
            "window.__VELMORA_BRIDGE__.invoke('plugin:app|name')"
            "  .then((v) => { window.got = v; }, (e) => { window.got = String(e); });"
            "return 'asked';",
            "", [&, next](std::string r) {
              asked = r;
              wait_until([&] { return gate.entered.load(); }, kBoundMs,
                         [&, next](bool ok) {
                           if (!ok) failure = "the call never reached its command";
                           next();
                         });
            });
  });
  // A new document replaces it, and listens for any answer that comes its way.
  chain.steps.push_back([&](std::function<void()> next) {
    webkit_web_view_load_uri(view, second.c_str());
    wait_until(loaded_at(second), kBoundMs, [&, next](bool ok) {
      if (!ok) failure = "the second document never loaded";
      call_js(view,
              "window.stray = 0;"
              "document.addEventListener('velmora-bridge-reply', (e) => {"
              "  if (String(e.detail).includes('held')) window.stray++;"
              "});"
              "return 'listening';",
              "", [next](std::string) { next(); });
    });
  });
  // The held answer goes out; once every call has its answer, the new
  // document's own call is answered, and what reached it is counted.
  chain.steps.push_back([&](std::function<void()> next) {
    gate.release();
    wait_until(all_answered, kBoundMs, [&, next](bool ok) {
      if (!ok) failure = "the held call was never answered";
      call_js(view, "return await window.__VELMORA_BRIDGE__.invoke('plugin:app|version');", "",
              [&, next](std::string r) {
                fence = r;
                call_js(view, "return String(window.stray) + ' ' + String(window.got);", "",
                        [&, next](std::string s) {
                          stray = s;
                          next();
                        });
              });
    });
  });
  chain.finished = [&] { gtk_window_destroy(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(view)))); };

  shell::AppBuilder builder;
  builder.plugin(std::make_unique<HeldName>(&gate));
  builder.setup([&](shell::App& a) -> shell::Result<void> {
    app = a.handle();
    // The window "main" on the local origin, whose pages the table grants.
    auto url = shell::url::Url::parse(first);
    shell::WindowBuilder window(a, "main", shell::WebviewUrl::external(*url));
    window.title("replies");
    auto built = std::move(window).build();
    if (!built) return shell::fail(std::move(built).error());
    view = view_of("replies");
    wait_until(loaded_at(first), kBoundMs, [&](bool ok) {
      if (!ok) failure = "the first document never loaded";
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
  EXPECT_EQ(asked, "asked");
  EXPECT_EQ(fence, "0.1.0");
  // Nothing reached the new document, which never made that call.
  EXPECT_EQ(stray, "0 undefined");
}

}  // namespace
