// The bridge and its access check through the real engine: a local page in
// the window "main", the same page in another window, a cross-origin frame
// inside the local page, and a page of the hosted application.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "config/assets.h"
#include "config/context.h"
#include "engine.h"
#include "harness.h"
#include "opener/opener.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/local/local.h"
#include "shell/window.h"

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

void close_test_windows() {
  for (const char* t : {"bridge main", "bridge other"})
    if (auto* v = view_of(t)) gtk_window_destroy(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(v))));
}

std::string refused(const std::string& id) {
  return "Command " + id + " not allowed by ACL";
}

TEST(BridgeInTheEngine, AdmitsAndRefusesByThePermissionTable) {
  ProxyRecorder hosted("<!doctype html><title>hosted</title><p>hosted application</p>");
  XServer x{false};
  ASSERT_TRUE(x.ok());
  TempDir home;
  use_session(x.display(), home);
  setenv("http_proxy", hosted.url().c_str(), 1);
  const std::string record = home.path() + "/record.txt";
  register_url_recorder(home, record);

  const json local_calls = json::array({
      {"plugin:app|name", json::object()},
      {"plugin:app|version", json::object()},
      {"plugin:window|title", json::object()},
      {"plugin:window|close", json::object()},
      {"plugin:window|set_title", {{"value", "x"}}},
      {"plugin:opener|open_path", {{"path", "/etc/passwd"}}},
      {"plugin:Window|title", json::object()},
      {"plugin:nosuch|thing", json::object()},
      {"plugin:app|register_listener", json::object()},
      {"plugin:menu|new", json::object()},
      {"plugin:opener|open_url", {{"url", "HTTPS://foreign.test/caps"}}},
      {"plugin:opener|open_url", {{"url", "https://foreign.test/lower"}}},
      {"plugin:opener|open_url", {{"url", "https://foreign.test/with"}, {"with", "firefox"}}},
      {"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}},
      {"plugin:opener|open_url", json::object()},
  });
  const json remote_calls = json::array({
      {"plugin:app|name", json::object()},
      {"plugin:window|title", json::object()},
      {"plugin:opener|open_url", {{"url", "https://example.com/"}}},
  });
  std::string main_local, other_local, frame, events, main_remote, failure;

  shell::AppBuilder builder;
  builder.plugin(opener::init());
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    auto url = *shell::url::Url::parse(shell::local::origin_own_form() + "/");
    for (const char* label : {"main", "other"}) {
      shell::WindowBuilder w(app, label, shell::WebviewUrl::external(url));
      w.title(std::string("bridge ") + label).inner_size(800, 600);
      if (auto built = std::move(w).build(); !built) return shell::fail(std::move(built).error());
    }
    WebKitWebView* main_view = view_of("bridge main");
    WebKitWebView* other_view = view_of("bridge other");
    auto finish = [] { close_test_windows(); };
    auto remote = [&, main_view, finish] {
      when_loaded(main_view, [&, main_view, finish] {
        call_js(main_view, kCalls, remote_calls.dump(), [&, finish](std::string r) {
          main_remote = r;
          finish();
        });
      });
      webkit_web_view_load_uri(main_view, "http://workbay.velmora.com/");
    };
    // Both windows' pages, each loaded on its own time.
    auto both_loaded = [main_view, other_view] {
      for (WebKitWebView* v : {main_view, other_view}) {
        const char* uri = webkit_web_view_get_uri(v);
        if (webkit_web_view_is_loading(v) || !uri ||
            !g_str_has_prefix(uri, shell::local::origin_own_form().c_str()))
          return false;
      }
      return true;
    };
    wait_until(both_loaded, 30000, [&, main_view, other_view, remote](bool) {
      call_js(
          main_view, kCalls, local_calls.dump(), [&, main_view, other_view, remote](std::string r) {
            main_local = r;
            call_js(other_view, kCalls, local_calls.dump(), [&, main_view, remote](std::string r2) {
              other_local = r2;
              call_js(main_view, kFrame, "[]", [&, main_view, remote](std::string r3) {
                frame = r3;
                call_js(main_view, kEvents, "[]", [&, remote](std::string r4) {
                  events = r4;
                  remote();
                });
              });
            });
          });
    });
    give_up_after(90, &failure, close_test_windows);
    return {};
  });
  auto run = std::move(builder).run(config::create_context(config::embedded_assets()).value(),
                                    shell::make_platform_backend());
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_TRUE(failure.empty()) << failure;

  auto local = json::parse(main_local);
  ASSERT_EQ(local.size(), local_calls.size()) << main_local;
  EXPECT_EQ(local[0], json({{"ok", "Velmora Workbay"}}));
  EXPECT_EQ(local[1], json({{"ok", "0.1.0"}}));
  EXPECT_EQ(local[2], json({{"ok", "bridge main"}}));
  for (int i : {3, 4, 5, 6, 7})
    EXPECT_EQ(local[i], json({{"err", refused(local_calls[i][0])}})) << local_calls[i][0];
  EXPECT_EQ(local[8]["err"],
            "invalid args `event` for command `plugin:app|register_listener`: missing required key "
            "event");
  EXPECT_EQ(local[9]["err"],
            "Command plugin:menu|new is not provided by this shell: it installs no menus");
  EXPECT_EQ(local[10], json({{"err", "Not allowed to open url HTTPS://foreign.test/caps"}}));
  EXPECT_EQ(local[11], json({{"ok", nullptr}}));
  EXPECT_EQ(local[12],
            json({{"err", "Not allowed to open url https://foreign.test/with with firefox"}}));
  EXPECT_EQ(local[13], json({{"err", "Not allowed to open url file:///etc/passwd"}}));
  EXPECT_EQ(local[14], json({{"err",
                              "invalid args `url` for command `plugin:opener|open_url`: "
                              "missing required key url"}}));

  auto other = json::parse(other_local);
  ASSERT_EQ(other.size(), local_calls.size()) << other_local;
  for (std::size_t i = 0; i < other.size(); ++i)
    EXPECT_EQ(other[i], json({{"err", refused(local_calls[i][0])}})) << local_calls[i][0];

  EXPECT_EQ(json::parse(frame),
            json({{"own", "undefined"}, {"top", "blocked"}, {"handler", "undefined"}}))
      << frame;

  auto event = json::parse(events);
  ASSERT_TRUE(event.is_object()) << events;
  EXPECT_EQ(event["event"], "ping");
  EXPECT_EQ(event["payload"], json({{"n", 1}}));

  auto remote = json::parse(main_remote);
  ASSERT_EQ(remote.size(), remote_calls.size()) << main_remote;
  EXPECT_EQ(remote[0], json({{"err", refused("plugin:app|name")}}));
  EXPECT_EQ(remote[1], json({{"err", refused("plugin:window|title")}}));
  // Admitted for the hosted application's pages, and opened.
  EXPECT_EQ(remote[2], json({{"ok", nullptr}})) << main_remote;
  for (int i = 0; i < 50 && recorded(record).size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(recorded(record),
            (std::vector<std::string>{"https://foreign.test/lower", "https://example.com/"}));
}

}  // namespace
