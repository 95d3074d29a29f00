// The navigation policy and the URL opener through the real engine, with a
// real default handler: a desktop entry in a private data folder, registered
// for the web, mail and telephone schemes, that records what it is given.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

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

// How much longer than on an idle machine each step waits for the engine,
// the handler and the window to settle: CI machines may be small and busy.
constexpr int kSlack = 2;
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

// Runs `steps` one after the other on the loop, each given the view.
struct Steps {
  WebKitWebView* view = nullptr;
  std::vector<std::function<void(std::function<void()>)>> list;
  std::size_t next = 0;
  std::function<void()> finished;
  void run() {
    if (next == list.size()) {
      finished();
      return;
    }
    auto& step = list[next++];
    step([this] {
      g_idle_add(
          [](gpointer p) {
            static_cast<Steps*>(p)->run();
            return G_SOURCE_REMOVE;
          },
          this);
    });
  }
};

// Waits on the loop for `ms`, then continues.
void after(int ms, std::function<void()> next) {
  auto* cb = new std::function<void()>(std::move(next));
  g_timeout_add(
      ms,
      [](gpointer p) {
        std::unique_ptr<std::function<void()>> cb(static_cast<std::function<void()>*>(p));
        (*cb)();
        return G_SOURCE_REMOVE;
      },
      cb);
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
  register_url_recorder(home, record);
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (home.path() + "/data:/usr/local/share:/usr/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home.path() + "/cache").c_str(), 1);
  setenv("http_proxy", hosted.url().c_str(), 1);
  setenv("https_proxy", hosted.url().c_str(), 1);

  std::map<std::string, std::string> seen;  // what each step saw
  Steps steps;
  auto page_uri = [&] { return std::string(webkit_web_view_get_uri(steps.view)); };
  auto js_step = [&](std::string name, std::string body, int settle_ms) {
    steps.list.push_back([&, name, body, settle_ms](std::function<void()> next) {
      call_js(steps.view, body, "", [&, name, settle_ms, next](std::string r) {
        after(settle_ms * kSlack, [&, name, r, next] {
          seen[name] = r + " | page " + page_uri();
          next();
        });
      });
    });
  };
  // A real click through the X server on the element `id`.
  xdriver::Display display(x.display());
  unsigned long xid = 0;
  auto click_step = [&](std::string name, std::string id, unsigned button,
                        xdriver::Display::Modifiers modifiers, int settle_ms) {
    steps.list.push_back([&, name, id, button, modifiers, settle_ms](std::function<void()> next) {
      const std::string where =
          "const r = document.getElementById('" + id +
          "').getBoundingClientRect();"
          "return JSON.stringify([r.left + r.width / 2, r.top + r.height / 2]);";
      call_js(steps.view, where, "", [&, name, button, modifiers, settle_ms, next](std::string r) {
        auto centre = nlohmann::json::parse(r, nullptr, false);
        bool clicked =
            centre.is_array() && display.click(xid, int(centre[0].get<double>()),
                                               int(centre[1].get<double>()), button, modifiers);
        after(settle_ms * kSlack, [&, name, clicked, next] {
          seen[name] = std::string(clicked ? "clicked" : "no click") + " | page " + page_uri();
          next();
        });
      });
    });
  };
  // The first finished load can be the empty document before the hosted page.
  steps.list.push_back([&](std::function<void()> next) {
    auto* poll = new std::function<void()>();
    *poll = [&, poll, next] {
      call_js(steps.view, "return String(document.getElementById('blank') !== null);", "",
              [&, poll, next](std::string ready) {
                if (ready == "true") {
                  auto done = next;  // `poll` may be the very function running
                  delete poll;
                  done();
                } else {
                  after(100, *poll);
                }
              });
    };
    (*poll)();
  });
  click_step("plain", "plain", 1, {}, 1500);
  click_step("middle", "blank", 2, {}, 800);
  js_step("frame",
          "return await new Promise((resolve) => {"
          "  addEventListener('message', (e) => resolve(e.data), {once: true});"
          "  const f = document.createElement('iframe'); f.src = 'http://foreign.test/frame';"
          "  document.body.appendChild(f); setTimeout(() => resolve('no frame'), 10000); });",
          500);
  js_step("window.open", "return String(window.open('http://foreign.test/popup'));", 800);
  click_step("blank", "blank", 1, {}, 1500);
  js_step("upper", "document.getElementById('upper').click(); return 'clicked';", 800);
  js_step("mail", "document.getElementById('mail').click(); return 'clicked';", 1500);
  js_step("location", "location.href = 'http://foreign.test/top'; return 'moved';", 2000);
  js_step("file", "location.href = 'file:///etc/passwd'; return 'moved';", 800);
  click_step("ctrl", "ctrl", 1, {.ctrl = true}, 1500);
  click_step("shift", "shift", 1, {.shift = true}, 1500);
  js_step("custom", "clickOn('custom', {ctrlKey: true}); return 'clicked';", 800);
  js_step("cancelled", "clickOn('cancelled'); return 'clicked';", 800);
  js_step("svg", "setTimeout(() => clickOn('svg')); return 'clicked';", 800);
  js_step("redirect", "location.href = '/redirect'; return 'moved';", 2000);
  js_step("refresh", "location.href = '/refresh'; return 'moved';", 2500);
  js_step("base", "location.href = '/base'; return 'moved';", 1500);
  js_step("inherit", "document.getElementById('inherit').click(); return 'clicked';", 1500);
  js_step("empty", "document.getElementById('empty').click(); return 'clicked';", 1500);

  js_step("secondary", "location.href = 'http://workbay.velmora.app/second'; return 'moved';",
          1500);
  js_step("capitals", "location.href = 'http://WORKBAY.VELMORA.COM:8080/caps'; return 'moved';",
          1500);
  js_step("tel", "location.href = 'tel:+15551234'; return 'moved';", 1500);
  js_step("scheme", "location.href = 'velmora-other://x/'; return 'moved';", 800);
  js_step("dot", "location.href = 'http://workbay.velmora.com./dot'; return 'moved';", 1500);
  shell::AppBuilder builder;
  builder.plugin(opener::init());
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    if (auto r = app::setup(app, "http://workbay.velmora.com/"); !r) return r;
    GListModel* toplevels = gtk_window_get_toplevels();
    auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, 0));
    g_object_unref(w);
    steps.view = view_in(w);
    gtk_widget_realize(GTK_WIDGET(w));
    xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(w)));
    steps.finished = [w] { gtk_window_destroy(w); };
    g_signal_connect_data(steps.view, "load-changed",
                          G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer p) {
                            if (e != WEBKIT_LOAD_FINISHED) return;
                            g_signal_handlers_disconnect_by_data(v, p);
                            static_cast<Steps*>(p)->run();
                          }),
                          &steps, nullptr, GConnectFlags(0));
    return {};
  });
  auto run =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  ASSERT_TRUE(run) << run.error().message;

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
  for (int i = 0; i < 50 && recorded(record).size() < 11; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(recorded(record), (std::vector<std::string>{
                                  "https://foreign.test/plain", "https://foreign.test/blank",
                                  "mailto:someone@foreign.test", "http://foreign.test/top",
                                  "http://foreign.test/ctrl", "https://foreign.test/shift",
                                  "http://foreign.test/redirected", "http://foreign.test/refreshed",
                                  "http://workbay.velmora.com/inherit", "tel:+15551234",
                                  "http://workbay.velmora.com./dot"}));
}

}  // namespace
