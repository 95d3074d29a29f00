// What the window refuses, it refuses before any request leaves; frames are
// never judged and never hand anything to the system; every way of asking
// for a window is refused. Through the real engine, real clicks (XTEST) and
// a real default handler that records what it is given; every plain-http
// and https address reaches the loopback proxy, which logs each request.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "config/context.h"
#include "engine.h"
#include "harness.h"
#include "opener/opener.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "src/lib/startup.h"
#include "xdriver.h"

namespace {

using namespace e2e;

// Every wait for an event is bounded by this.
constexpr int kBoundMs = 15000;

// The hosted application; as a frame elsewhere it reports its address and,
// when asked by its query, moves itself on once it has reported.
constexpr const char* kHostedPage = R"html(<!doctype html><title>hosted</title>
<style>a { display: inline-block; padding: 20px; font-size: 24px; }</style>
<script>
if (location.hostname !== 'workbay.velmora.com') {
  parent.postMessage('loaded ' + location.href, '*');
  const to = new URLSearchParams(location.search).get('to');
  if (to) setTimeout(() => {
    location.href = to;
    setTimeout(() => parent.postMessage('still ' + location.href, '*'), 300);
  });
}
</script>
<p><a id="same" href="http://workbay.velmora.com/same">same</a>
<a id="foreign" href="http://foreign.test/middle">foreign</a>
<a id="menu" href="http://foreign.test/menu">menu</a></p>
<form id="post" method="post" action="http://foreign.test/post">
<input name="secret" value="one-time"></form>
)html";

// Waits for the next message a frame posts that starts with `prefix`.
constexpr const char* kFrameMessage = R"js(
const [src, prefix] = JSON.parse(calls);
return await new Promise((resolve) => {
  const seen = [];
  addEventListener('message', (e) => {
    seen.push(e.data);
    if (String(e.data).startsWith(prefix)) resolve(seen.join(' | '));
  });
  const f = document.createElement('iframe');
  f.src = src;
  document.body.appendChild(f);
  setTimeout(() => resolve('no message: ' + seen.join(' | ')), 10000);
});
)js";

bool has_request_for(const std::vector<std::string>& lines, const std::string& host) {
  for (const auto& l : lines)
    if (l.find("//" + host + "/") != std::string::npos ||
        l.find("CONNECT " + host + ":") != std::string::npos)
      return true;
  return false;
}

TEST(TheWindowInTheEngine, RefusesBeforeTheRequestNeverForAFrameAndRefusesEveryNewWindow) {
  ProxyRecorder hosted(kHostedPage, {{"http://workbay.velmora.com/redirect",
                                      "redirect:http://foreign.test/redirected"}});
  XServer x{false};
  ASSERT_TRUE(x.ok());
  TempDir home;
  use_session(x.display(), home);
  setenv("http_proxy", hosted.url().c_str(), 1);
  setenv("https_proxy", hosted.url().c_str(), 1);
  const std::string record = home.path() + "/record.txt";
  register_url_recorder(home, record);
  xdriver::Display display(x.display());

  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  unsigned long xid = 0;
  std::string failure;
  std::map<std::string, std::string> seen;
  std::vector<std::string> menu_items;
  Chain chain;

  // The recorder's n-th line, or failure after the bound.
  auto recorded_count = [&](std::string name, std::size_t n) {
    return [&, name, n](std::function<void()> next) {
      wait_until([&, n] { return recorded(record).size() >= n; }, kBoundMs,
                 [&, name, next](bool ok) {
                   seen[name] = std::string(ok ? "recorded" : "not recorded") + " | page " +
                                webkit_web_view_get_uri(view);
                   next();
                 });
    };
  };
  auto js = [&](std::string body, std::string calls = "") {
    return [&, body, calls](std::function<void()> next) {
      call_js(view, body, calls, [next](std::string) { next(); });
    };
  };
  // A proxy request that proves what came before it has been sent.
  int marks = 0;
  auto mark = [&](std::string name) {
    return [&, name](std::function<void()> next) {
      const std::string address = "http://workbay.velmora.com/mark" + std::to_string(++marks);
      call_js(view, "fetch(calls); return 'sent';", address, [](std::string) {});
      wait_until(
          [&, address] {
            for (const auto& l : hosted.requests())
              if (l.find(address) != std::string::npos) return true;
            return false;
          },
          kBoundMs,
          [&, name, next](bool ok) {
            seen[name] = std::string(ok ? "marked" : "no mark") + " | page " +
                         webkit_web_view_get_uri(view) + " | windows " +
                         std::to_string(g_list_model_get_n_items(gtk_window_get_toplevels()));
            next();
          });
    };
  };
  auto frame = [&](std::string name, std::string src, std::string prefix) {
    return [&, name, src, prefix](std::function<void()> next) {
      call_js(view, kFrameMessage, nlohmann::json::array({src, prefix}).dump(),
              [&, name, next](std::string r) {
                seen[name] = r;
                next();
              });
    };
  };
  auto click = [&](std::string id, unsigned button) {
    return [&, id, button](std::function<void()> next) {
      const std::string where =
          "const r = document.getElementById(calls).getBoundingClientRect();"
          "return JSON.stringify([r.left + r.width / 2, r.top + r.height / 2]);";
      call_js(view, where, id, [&, id, button, next](std::string r) {
        auto centre = nlohmann::json::parse(r, nullptr, false);
        bool clicked = centre.is_array() && display.click(xid, int(centre[0].get<double>()),
                                                          int(centre[1].get<double>()), button, {});
        if (!clicked) seen["click " + id] = "no click";
        next();
      });
    };
  };

  // Top-level navigations the policy refuses: nothing reaches their host,
  // the address reaches the system once.
  chain.steps.push_back(js("location.href = 'http://foreign.test/get'; return 1;"));
  chain.steps.push_back(recorded_count("get", 1));
  chain.steps.push_back(js("location.href = 'https://foreign.test/secure'; return 1;"));
  chain.steps.push_back(recorded_count("https", 2));
  chain.steps.push_back(js("document.getElementById('post').submit(); return 1;"));
  chain.steps.push_back(recorded_count("post", 3));
  chain.steps.push_back(js("location.href = '/redirect'; return 1;"));
  chain.steps.push_back(recorded_count("redirect", 4));
  chain.steps.push_back(js("location.href = 'mailto:someone@foreign.test'; return 1;"));
  chain.steps.push_back(recorded_count("mailto", 5));
  chain.steps.push_back(js("location.href = 'http://sub.workbay.velmora.com/x'; return 1;"));
  chain.steps.push_back(recorded_count("subdomain", 6));
  chain.steps.push_back(js("location.href = 'http://workbay.velmora.com.evil.test/'; return 1;"));
  chain.steps.push_back(recorded_count("suffix", 7));
  // The local origin is never the window's document: its page stays, with
  // its state, and nothing is handed off.
  chain.steps.push_back(
      js("window.kept = 'kept'; location.href = 'velmora://localhost/'; return 1;"));
  // And it goes on with its own requests.
  chain.steps.push_back(mark("local origin"));
  chain.steps.push_back([&](std::function<void()> next) {
    call_js(view, "return window.kept + ' ' + document.title;", "", [&, next](std::string r) {
      seen["local origin page"] = r + " | page " + webkit_web_view_get_uri(view);
      next();
    });
  });
  // Frames of another host that move themselves on: nothing is handed off,
  // their pages load.
  chain.steps.push_back(
      frame("frame mailto", "http://widget.test/m?to=mailto:frame@foreign.test", "still "));
  chain.steps.push_back(frame("frame tel", "http://widget.test/t?to=tel:%2B15550000", "still "));
  chain.steps.push_back(frame("frame foreign", "http://widget.test/f?to=http://other.test/page",
                              "loaded http://other.test/"));
  chain.steps.push_back(frame("frame redirect", "http://workbay.velmora.com/redirect",
                              "loaded http://foreign.test/"));
  chain.steps.push_back(mark("frames"));
  // Middle-clicks on a plain link of the same host and of another: refused
  // as new-window requests, so neither loads nor is handed off.
  chain.steps.push_back(click("same", 2));
  chain.steps.push_back(click("foreign", 2));
  chain.steps.push_back(mark("middle"));
  // The context menu's new-window item, as the engine made it.
  chain.steps.push_back([&](std::function<void()> next) {
    auto* activate = new std::function<void(GAction*)>([&, next](GAction* action) {
      if (action) g_action_activate(action, nullptr);
      seen["menu item"] = action ? "activated" : "no item";
      next();
    });
    g_signal_connect_data(view, "context-menu",
                          G_CALLBACK(+[](WebKitWebView* v, WebKitContextMenu* menu,
                                         WebKitHitTestResult*, gpointer p) -> gboolean {
                            g_signal_handlers_disconnect_by_data(v, p);
                            GAction* action = nullptr;
                            for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
                              auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
                              if (webkit_context_menu_item_get_stock_action(item) ==
                                  WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW)
                                action = webkit_context_menu_item_get_gaction(item);
                            }
                            auto* f = static_cast<std::function<void(GAction*)>*>(p);
                            // Once the menu is up, as a user's pick would come.
                            struct Pick {
                              std::function<void(GAction*)>* f;
                              GAction* action;
                            };
                            g_timeout_add(
                                200,
                                [](gpointer q) {
                                  std::unique_ptr<Pick> pick(static_cast<Pick*>(q));
                                  (*pick->f)(pick->action);
                                  if (pick->action) g_object_unref(pick->action);
                                  delete pick->f;
                                  return G_SOURCE_REMOVE;
                                },
                                new Pick{f, action ? G_ACTION(g_object_ref(action)) : nullptr});
                            return FALSE;
                          }),
                          activate, nullptr, GConnectFlags(0));
    click("menu", 3)([] {});
  });
  chain.steps.push_back(mark("menu"));
  // Last, so that anything handed off before it would be recorded first.
  // Scripted navigations in a loop, each superseding the last: whichever
  // the engine gets to is handed off, none is requested.
  chain.steps.push_back(
      js("for (let i = 0; i < 20; ++i) location.href = 'http://loop.test/' + i;"
         "return 1;"));
  chain.steps.push_back(recorded_count("loop", 8));
  chain.steps.push_back(mark("after loop"));
  chain.steps.push_back(js("location.href = 'tel:+15551234'; return 1;"));
  chain.steps.push_back([&](std::function<void()> next) {
    wait_until(
        [&] { return !recorded(record).empty() && recorded(record).back() == "tel:+15551234"; },
        kBoundMs,
        [&, next](bool ok) {
          seen["last"] = ok ? "recorded" : "not recorded";
          next();
        });
  });
  chain.finished = [&] { gtk_window_destroy(window); };

  shell::AppBuilder builder;
  builder.plugin(opener::init());
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    if (auto r = app::setup(app, "http://workbay.velmora.com/"); !r) return r;
    window = first_window();
    view = view_in(window);
    xid = x_window_of(window);
    // The first finished load can be the empty document before the page.
    wait_until(
        [&] {
          const char* uri = webkit_web_view_get_uri(view);
          return !webkit_web_view_is_loading(view) && uri &&
                 g_str_equal(uri, "http://workbay.velmora.com/");
        },
        kBoundMs, [&](bool) { chain.run(); });
    give_up_after(120, &failure, [&] { gtk_window_destroy(window); });
    return {};
  });
  auto run =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_TRUE(failure.empty()) << failure;

  const std::string home_page = " | page http://workbay.velmora.com/";
  for (const char* step : {"get", "https", "post", "redirect", "mailto", "subdomain", "suffix"})
    EXPECT_EQ(seen[step], "recorded" + home_page) << step;
  EXPECT_EQ(seen["frame mailto"],
            "loaded http://widget.test/m?to=mailto:frame@foreign.test | "
            "still http://widget.test/m?to=mailto:frame@foreign.test");
  EXPECT_EQ(seen["frame tel"],
            "loaded http://widget.test/t?to=tel:%2B15550000 | "
            "still http://widget.test/t?to=tel:%2B15550000");
  EXPECT_EQ(
      seen["frame foreign"],
      "loaded http://widget.test/f?to=http://other.test/page | loaded http://other.test/page");
  EXPECT_EQ(seen["frame redirect"], "loaded http://foreign.test/redirected");
  for (const char* step : {"local origin", "frames", "middle", "menu"})
    EXPECT_EQ(seen[step], "marked" + home_page + " | windows 1") << step;
  EXPECT_EQ(seen["local origin page"], "kept hosted" + home_page);
  EXPECT_EQ(seen["menu item"], "activated");
  EXPECT_EQ(seen.count("click same") + seen.count("click foreign") + seen.count("click menu"), 0u);

  // Each refused address reached the system once, in order, and nothing else.
  std::vector<std::string> lines, loop;
  for (const auto& l : recorded(record))
    (l.rfind("http://loop.test/", 0) == 0 ? loop : lines).push_back(l);
  EXPECT_GE(loop.size(), 1u);
  EXPECT_EQ(std::set<std::string>(loop.begin(), loop.end()).size(), loop.size());
  EXPECT_EQ(seen["last"], "recorded");
  EXPECT_EQ(seen["after loop"], "marked" + home_page + " | windows 1");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "http://foreign.test/get", "https://foreign.test/secure",
                       "http://foreign.test/post", "http://foreign.test/redirected",
                       "mailto:someone@foreign.test", "http://sub.workbay.velmora.com/x",
                       "http://workbay.velmora.com.evil.test/", "tel:+15551234"}));
  const auto requests = hosted.requests();
  std::string all;
  for (const auto& r : requests) all += r + "\n";
  // The top-level ones never left; the middle-clicked and menu links neither.
  EXPECT_FALSE(has_request_for(requests, "sub.workbay.velmora.com")) << all;
  EXPECT_FALSE(has_request_for(requests, "workbay.velmora.com.evil.test")) << all;
  EXPECT_FALSE(has_request_for(requests, "loop.test")) << all;
  for (const char* path : {"/get", "/post", "/middle", "/menu"})
    EXPECT_EQ(all.find(std::string("http://foreign.test") + path), std::string::npos) << all;
  EXPECT_EQ(all.find("CONNECT foreign.test"), std::string::npos) << all;
  EXPECT_EQ(all.find("http://workbay.velmora.com/same"), std::string::npos) << all;
  // The frames' own pages loaded, the redirected one at the other host too.
  EXPECT_NE(all.find("GET http://other.test/page"), std::string::npos) << all;
  // The frame's redirect reached the other host; the window's never did.
  EXPECT_EQ(
      std::count(requests.begin(), requests.end(), "GET http://foreign.test/redirected HTTP/1.1"),
      1)
      << all;
}

}  // namespace
