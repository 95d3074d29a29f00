// The window's own error page through the real engine: the hosted
// application's server is stopped, the page says so in the start page's
// language, and the retry button, or the network coming back, brings the
// application once the server is up again.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "config/context.h"
#include "engine.h"
#include "expected_texts.h"
#include "harness.h"
#include "opener/opener.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/i18n.h"
#include "src/lib/startup.h"
#include "xdriver.h"

namespace {

using namespace e2e;
using nlohmann::json;
using velmora::test::expected_text;
constexpr const char* kErrorTitle = "The application could not be opened";

constexpr const char* kHostedPage = "<!doctype html><title>hosted</title><p>the application</p>";
// Each wait for the engine, bounded.
constexpr int kWaitMs = 20000;

// A loopback port nothing listens on: the stopped server's.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

std::string title_of(WebKitWebView* view) {
  const char* t = webkit_web_view_get_title(view);
  return t ? t : "";
}

bool shows_error_page(WebKitWebView* view) {
  return title_of(view).find(expected_text(kErrorTitle)) != std::string::npos;
}

// What the error page's document says of itself.
constexpr const char* kReadPage = R"js(
const bridge = window.__VELMORA_BRIDGE__;
const call = bridge ? bridge.invoke('plugin:opener|open_url', {url: 'https://foreign.test/from-error-page'}).then((v) => 'answered ' + v,
                                                            (e) => 'refused ' + e)
                    : Promise.resolve('no bridge');
const timeout = new Promise((r) => setTimeout(() => r('no answer'), 5000));
return JSON.stringify({
  title: document.title,
  dir: document.documentElement.dir,
  lang: document.documentElement.lang,
  what: document.getElementById('what').textContent,
  detail: document.getElementById('detail').textContent,
  background: getComputedStyle(document.body).backgroundColor,
  bridge: await Promise.race([call, timeout]),
});
)js";

constexpr const char* kButtonCentre = R"js(
const r = document.getElementById('retry').getBoundingClientRect();
return JSON.stringify([r.left + r.width / 2, r.top + r.height / 2]);
)js";

struct Trial {
  WebKitWebView* view = nullptr;
  unsigned long xid = 0;
  std::unique_ptr<ProxyRecorder> server;
  int port = 0;
  std::string failure;
  json page;              // the first error page, read back
  bool snapshot = false;  // saved under the build folder
  bool clicked = false;
  std::string after_click;  // the title once the retry was pressed
  std::string second_error_uri;
  std::string after_network;  // the title once the network came back
  std::vector<std::string> requests;
};

void fail(Trial& run, std::string why) {
  if (run.failure.empty()) run.failure = std::move(why);
  gtk_window_destroy(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(run.view))));
}

TEST(ErrorPageInTheEngine, ShownWhenTheServerIsDownAndLeftByRetryOrTheNetwork) {
  XServer x{false};
  ASSERT_TRUE(x.ok());
  TempDir home;
  use_session(x.display(), home);
  const std::string record = home.path() + "/record.txt";
  register_url_recorder(home, record);
  Trial run;
  run.port = free_port();
  const std::string proxy = "http://127.0.0.1:" + std::to_string(run.port);
  setenv("http_proxy", proxy.c_str(), 1);
  setenv("https_proxy", proxy.c_str(), 1);
  xdriver::Display display(x.display());

  // Step by step, each waiting on the engine with a bound.
  std::function<void()> read_page, click_retry, fail_again, network_back;
  auto start_server = [&] {
    run.server = std::make_unique<ProxyRecorder>(kHostedPage, std::map<std::string, std::string>{},
                                                 run.port);
  };
  read_page = [&] {
    call_js(run.view, kReadPage, "", [&](std::string r) {
      run.page = json::parse(r, nullptr, false);
      webkit_web_view_get_snapshot(
          run.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
          [](GObject* v, GAsyncResult* result, gpointer p) {
            auto& run = *static_cast<Trial*>(p);
            GdkTexture* texture =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(v), result, nullptr);
            if (texture) {
              run.snapshot = gdk_texture_save_to_png(
                  texture, (std::string(VELMORA_ARTIFACTS "/error-page-") +
                            (velmora::test::expects_arabic() ? "ar" : "en") + ".png")
                               .c_str());
              g_object_unref(texture);
            }
          },
          &run);
      click_retry();
    });
  };
  click_retry = [&] {
    start_server();
    call_js(run.view, kButtonCentre, "", [&](std::string r) {
      auto centre = json::parse(r, nullptr, false);
      run.clicked = centre.is_array() && display.click(run.xid, int(centre[0].get<double>()),
                                                       int(centre[1].get<double>()), 1, {});
      wait_until([&] { return title_of(run.view) == "hosted"; }, kWaitMs,
                 [&](bool ok) {
                   run.after_click = title_of(run.view);
                   if (!ok) return fail(run, "the retry button did not bring the application");
                   fail_again();
                 });
    });
  };
  fail_again = [&] {
    run.requests = run.server->requests();
    run.server.reset();
    call_js(run.view, "location.href = '/again'; return 'moved';", "", [&](std::string) {
      wait_until([&] { return shows_error_page(run.view); }, kWaitMs,
                 [&](bool ok) {
                   if (!ok) return fail(run, "no error page for the second failure");
                   run.second_error_uri = webkit_web_view_get_uri(run.view);
                   network_back();
                 });
    });
  };
  network_back = [&] {
    start_server();
    // The system's own monitor raises its signal, as it does when a
    // connection comes up.
    g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
    wait_until([&] { return title_of(run.view) == "hosted"; }, kWaitMs,
               [&](bool ok) {
                 run.after_network = title_of(run.view);
                 auto more = run.server->requests();
                 run.requests.insert(run.requests.end(), more.begin(), more.end());
                 if (!ok) return fail(run, "the network coming back did not retry");
                 gtk_window_destroy(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(run.view))));
               });
  };

  shell::AppBuilder builder;
  builder.plugin(opener::init());
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    if (auto r = app::setup(app, "http://workbay.velmora.com/"); !r) return r;
    auto* w = first_window();
    run.view = view_in(w);
    run.xid = x_window_of(w);
    wait_until([&] { return shows_error_page(run.view); }, kWaitMs,
               [&](bool ok) {
                 if (!ok) return fail(run, "no error page; the title is " + title_of(run.view));
                 read_page();
               });
    give_up_after(90, &run.failure, [&] { fail(run, "timed out"); });
    return {};
  });
  auto result =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(run.failure.empty()) << run.failure;

  ASSERT_TRUE(run.page.is_object()) << run.page;
  EXPECT_EQ(run.page["dir"], velmora::test::expected_direction());
  EXPECT_EQ(run.page["lang"], velmora::test::expects_arabic() ? "ar" : "en");
  EXPECT_EQ(run.page["title"], std::string("Velmora Workbay — ") + expected_text(kErrorTitle));
  EXPECT_EQ(run.page["what"],
            expected_text("The application's server refused the connection; it may be down for "
                          "a while. Try again in a moment."))
      << run.page["detail"];
  EXPECT_FALSE(run.page["detail"].get<std::string>().empty());
  EXPECT_EQ(run.page["background"], "rgb(248, 250, 252)");
  // The page has the application's address, not its bridge: what the hosted
  // page may ask for, it may not, in the shared state's words.
  EXPECT_EQ(run.page["bridge"], "refused " + std::string(shell::kNoBridgeOnOwnPage));
  EXPECT_EQ(recorded(record), std::vector<std::string>{});
  EXPECT_TRUE(run.snapshot);

  EXPECT_TRUE(run.clicked);
  EXPECT_EQ(run.after_click, "hosted");
  EXPECT_EQ(run.second_error_uri, "http://workbay.velmora.com/again");
  EXPECT_EQ(run.after_network, "hosted");
  // The retry asked for the address that failed, each time.
  auto asked = [&](const std::string& line) {
    return std::count(run.requests.begin(), run.requests.end(), line);
  };
  EXPECT_EQ(asked("GET http://workbay.velmora.com/ HTTP/1.1"), 1) << run.requests.size();
  EXPECT_EQ(asked("GET http://workbay.velmora.com/again HTTP/1.1"), 1) << run.requests.size();
}

// A server that takes connections and never answers: a try stays under
// way while it listens.
class Silent {
 public:
  explicit Silent(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 8) == 0;
  }
  ~Silent() { close(fd_); }  // what waits in its queue is reset
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

// The server is down for 20 s, then up: the window comes back by itself
// at the schedule's next try, without a click. A press of Retry while a
// try cannot end says "trying…" at once.
TEST(ErrorPageInTheEngine, ComesBackByItselfOnTheScheduleAndRetryIsSeen) {
  XServer x{false};
  ASSERT_TRUE(x.ok());
  TempDir home;
  use_session(x.display(), home);
  const int port = free_port();
  const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
  setenv("http_proxy", proxy.c_str(), 1);
  setenv("https_proxy", proxy.c_str(), 1);
  xdriver::Display display(x.display());

  WebKitWebView* view = nullptr;
  unsigned long xid = 0;
  std::string failure, next_before, next_pressed, next_after;
  std::set<std::string> seen_before_trying;
  bool clicked = false, back = false;
  std::unique_ptr<Silent> silent;
  std::unique_ptr<ProxyRecorder> server;
  std::chrono::steady_clock::time_point first, up, came_back;
  auto finish = [&](std::string why) {
    if (failure.empty()) failure = std::move(why);
    gtk_window_destroy(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(view))));
  };
  auto read_next = [&](std::function<void(std::string)> then) {
    call_js(view, "return document.getElementById('next').textContent;", "", std::move(then));
  };

  std::function<void()> press_retry, down_until_up;
  press_retry = [&] {
    silent = std::make_unique<Silent>(port);
    if (!silent->ok()) return finish("the silent server could not listen");
    read_next([&](std::string text) {
      next_before = text;
      call_js(view, kButtonCentre, "", [&](std::string r) {
        auto centre = json::parse(r, nullptr, false);
        clicked = centre.is_array() && display.click(xid, int(centre[0].get<double>()),
                                                     int(centre[1].get<double>()), 1, {});
        // Read until the page says it tries (the click goes through the
        // X server and the engine's process first), within a bound.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [&, poll, until] {
          read_next([&, poll, until](std::string pressed) {
            next_pressed = pressed;
            seen_before_trying.insert(pressed);
            if (pressed != expected_text("Trying…") && std::chrono::steady_clock::now() < until)
              return (*poll)();
            // The poll holds itself while it goes on; no longer.
            *poll = nullptr;
            // The try fails once nobody listens; the page is back.
            silent.reset();
            down_until_up();
          });
        };
        (*poll)();
      });
    });
  };
  down_until_up = [&] {
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, 20,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>([&] {
          if (!shows_error_page(view))
            return finish("the error page went while the server was down");
          read_next([&](std::string text) {
            next_after = text;
            server = std::make_unique<ProxyRecorder>(kHostedPage,
                                                     std::map<std::string, std::string>{}, port);
            up = std::chrono::steady_clock::now();
            wait_until([&] { return title_of(view) == "hosted"; }, 70000,
                       [&](bool ok) {
                         back = ok;
                         came_back = std::chrono::steady_clock::now();
                         finish(ok ? "" : "the window did not come back by itself");
                       });
          });
        }),
        [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  };

  shell::AppBuilder builder;
  builder.plugin(opener::init());
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    if (auto r = app::setup(app, "http://workbay.velmora.com/"); !r) return r;
    auto* w = first_window();
    view = view_in(w);
    xid = x_window_of(w);
    wait_until([&] { return shows_error_page(view); }, kWaitMs,
               [&](bool ok) {
                 if (!ok) return finish("no error page");
                 first = std::chrono::steady_clock::now();
                 press_retry();
               });
    give_up_after(130, &failure, [&] { finish("timed out"); });
    return {};
  });
  auto result =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(failure.empty()) << failure;
  EXPECT_TRUE(clicked);
  // It says when it tries next, and that it tries.
  EXPECT_EQ(next_before.find("Trying again by itself in 0:0"), 0u) << next_before;
  EXPECT_EQ(next_pressed, expected_text("Trying…"));
  // From the press, not from the page's own first try, due at 0:00.
  EXPECT_EQ(seen_before_trying.count("Trying again by itself in 0:01."), 0u);
  EXPECT_EQ(next_after.find("Trying again by itself in "), 0u) << next_after;
  EXPECT_TRUE(back);
  // Within one step of the schedule, its longest.
  EXPECT_LE(came_back - up, std::chrono::seconds(61));
  ASSERT_TRUE(server);
  auto requests = server->requests();
  EXPECT_EQ(
      std::count(requests.begin(), requests.end(), "GET http://workbay.velmora.com/ HTTP/1.1"), 1);
}

}  // namespace
