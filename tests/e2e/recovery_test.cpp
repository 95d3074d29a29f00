// The page's process ends under the window through the real engine: the
// window brings the page back by itself once, shows its error page when
// the process ends again soon after, and counts every end as a new
// document, so that nothing registered or pending in the old one is
// answered.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "config/context.h"
#include "engine.h"
#include "expected_texts.h"
#include "harness.h"
#include "opener/opener.h"
#include "parity.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/gtk/view.h"
#include "shell/i18n.h"
#include "shell/log.h"
#include "src/lib/startup.h"
#include "xdriver.h"

namespace {

using namespace e2e;
using nlohmann::json;
using velmora::test::expected_text;
constexpr const char* kErrorTitle = "The application could not be opened";

constexpr const char* kHostedPage = "<!doctype html><title>hosted</title><p>the application</p>";
constexpr int kWaitMs = 20000;
// Where the page moves itself within its document before its process ends.
const std::string kPushed = "http://workbay.velmora.com/pushed?step=2#part";

// The engine's page processes among this program's descendants (the
// engine names no pid of its own).
std::vector<pid_t> web_processes() {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string dir = entry.path().filename();
    if (dir.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const pid_t pid = std::stoi(dir);
    name[pid] = line.substr(open + 1, close - open - 1);
    // After the name: the state, then the parent.
    parent[pid] = std::stoi(line.substr(close + 4));
  }
  std::vector<pid_t> found;
  for (const auto& [pid, comm] : name) {
    if (comm.rfind("WebKitWebProces", 0) != 0) continue;
    for (pid_t p = parent[pid]; p > 1; p = parent[p])
      if (p == getpid()) {
        found.push_back(pid);
        break;
      }
  }
  return found;
}

// GTK keeps the display it first opened, and the engine's network process
// the proxy it started with, for the whole process: one X server, session
// and hosted application for every test here, ended after the last.
class Shared : public SharedRun {
 public:
  void SetUp() override { start(std::make_unique<ProxyRecorder>(kHostedPage)); }
};
::testing::Environment* const kShared = ::testing::AddGlobalTestEnvironment(new Shared);

std::string title_of(WebKitWebView* view) {
  const char* t = webkit_web_view_get_title(view);
  return t ? t : "";
}

struct Trial {
  WebKitWebView* view = nullptr;
  std::string failure;
  std::uint64_t document_before = 0;
  std::vector<std::uint64_t> document_at_end;  // at each end
  std::size_t killed = 0;
  int loads = 0;  // loads the view started
  int loads_before = 0;
  std::string back_title;  // the page's own title after the first end
  std::string back_url;
  int loads_back = 0;
  json error_page;
  int loads_at_error = 0;
  std::string after_retry;
};

void close(Trial& t, std::string why = {}) {
  if (t.failure.empty()) t.failure = std::move(why);
  gtk_window_destroy(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(t.view))));
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer p) {
  // Connected after the window's own handler.
  static_cast<Trial*>(p)->document_at_end.push_back(shell::gtk::View::of(view)->state().document());
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer p) {
  if (event == WEBKIT_LOAD_STARTED) ++static_cast<Trial*>(p)->loads;
}

TEST(RecoveryInTheEngine, AnEndedProcessIsReloadedOnceThenTheErrorPageIsShown) {
  ASSERT_TRUE(Shared::x->ok());
  Trial t;

  std::function<void()> kill_first, end_again, retry;
  kill_first = [&] {
    t.document_before = shell::gtk::View::of(t.view)->state().document();
    t.loads_before = t.loads;
    for (pid_t pid : web_processes()) t.killed += kill(pid, SIGKILL) == 0;
    if (!t.killed) return close(t, "no page process found");
    when_loaded(t.view, [&] {
      call_js(t.view, "return JSON.stringify([document.title, location.href]);", "",
              [&](std::string r) {
                auto back = json::parse(r, nullptr, false);
                t.back_title = back.is_array() ? back[0].get<std::string>() : r;
                t.back_url = back.is_array() ? back[1].get<std::string>() : "";
                t.loads_back = t.loads;
                end_again();
              });
    });
  };
  end_again = [&] {
    // Within the span of the first: not reloaded again.
    webkit_web_view_terminate_web_process(t.view);
    wait_until(
        [&] { return title_of(t.view).find(expected_text(kErrorTitle)) != std::string::npos; },
        kWaitMs,
        [&](bool ok) {
          if (!ok) return close(t, "no error page after the second end");
          t.loads_at_error = t.loads;
          call_js(t.view,
                  "return JSON.stringify({what: document.getElementById('what').textContent,"
                  " detail: document.getElementById('detail').textContent, url: location.href});",
                  "", [&](std::string r) {
                    t.error_page = json::parse(r, nullptr, false);
                    retry();
                  });
        });
  };
  retry = [&] {
    call_js(t.view, "document.getElementById('retry').click(); return 'pressed';", "",
            [&](std::string) {
              wait_until([&] { return title_of(t.view) == "hosted"; }, kWaitMs,
                         [&](bool ok) {
                           t.after_retry = title_of(t.view);
                           close(t, ok ? "" : "the retry did not bring the page back");
                         });
            });
  };

  shell::AppBuilder builder;
  builder.plugin(opener::init());
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    if (auto r = app::setup(app, "http://workbay.velmora.com/"); !r) return r;
    auto* w = first_window();
    t.view = view_in(w);
    g_signal_connect(t.view, "web-process-terminated", G_CALLBACK(on_terminated), &t);
    g_signal_connect(t.view, "load-changed", G_CALLBACK(on_load_changed), &t);
    wait_until([&] { return title_of(t.view) == "hosted"; }, kWaitMs,
               [&](bool ok) {
                 if (!ok) return close(t, "the application never loaded");
                 // A single-page application's own move: no load, a new address.
                 call_js(t.view, "history.pushState({}, '', '" + kPushed + "'); return 'moved';",
                         "", [&](std::string) { kill_first(); });
               });
    give_up_after(90, &t.failure, [&] { close(t, "timed out"); });
    return {};
  });
  auto result =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(t.failure.empty()) << t.failure;

  EXPECT_GT(t.killed, 0u);
  // The end of a process is the end of its document, before any reload.
  ASSERT_EQ(t.document_at_end.size(), 2u);
  EXPECT_EQ(t.document_at_end[0], t.document_before + 1);
  // From the new process: the page is back.
  EXPECT_EQ(t.back_title, "hosted");
  EXPECT_EQ(t.loads_back, t.loads_before + 1);
  ASSERT_TRUE(t.error_page.is_object()) << t.error_page;
  EXPECT_EQ(t.error_page["what"],
            expected_text("The page stopped working twice within a short time, so it was not "
                          "loaded again by itself."));
  EXPECT_EQ(t.error_page["detail"], expected_text("The page's process was ended."));
  EXPECT_EQ(t.error_page["url"], kPushed);
  EXPECT_EQ(t.back_url, kPushed);
  // One reload after the first end, none after the second: the error page
  // instead; then the user's retry.
  EXPECT_EQ(t.loads_at_error, t.loads_back + 1);
  EXPECT_EQ(t.after_retry, "hosted");
  EXPECT_EQ(t.loads, t.loads_at_error + 1);
}

// The shared table of failures (tests/support/parity.h) through the real
// engine: a crash is the page's process killed, a hang a page in an endless
// loop that the user then types into, which is how the engine learns that
// it stopped answering. Each failure's answer is the shared recovery's.
class FailureTable : public ::testing::TestWithParam<parity::Failure> {};

TEST_P(FailureTable, EachFailureGetsTheSharedRecoverysAnswer) {
  const parity::Failure& c = GetParam();
  ASSERT_TRUE(Shared::x->ok());
  xdriver::Display display(Shared::x->display());

  WebKitWebView* view = nullptr;
  unsigned long xid = 0;
  std::string failure;
  std::mutex mutex;
  std::vector<std::string> outcomes;  // the recovery's lines, in order
  auto answered = [&] {
    std::lock_guard lock(mutex);
    return outcomes.size();
  };
  Chain chain;
  for (std::size_t i = 0; i < c.kinds.size(); ++i) {
    const std::string kind = c.kinds[i];
    chain.steps.push_back([&, kind, i](std::function<void()> next) {
      if (kind == "crash") {
        if (web_processes().empty()) failure = "no page process found";
        for (pid_t pid : web_processes()) kill(pid, SIGKILL);
      } else {
        call_js(view, "setTimeout(() => { for (;;) {} }, 50); return 'busy';", "",
                [](std::string) {});
      }
      // Keys until the engine has noticed; a page that answers takes them.
      auto* typing = new guint(0);
      if (kind == "hang")
        *typing = g_timeout_add_full(
            G_PRIORITY_DEFAULT, 500,
            [](gpointer p) -> gboolean {
              auto* d = static_cast<std::pair<xdriver::Display*, unsigned long>*>(p);
              d->first->key(d->second, "a", {});
              return G_SOURCE_CONTINUE;
            },
            new std::pair<xdriver::Display*, unsigned long>(&display, xid),
            [](gpointer p) {
              delete static_cast<std::pair<xdriver::Display*, unsigned long>*>(p);
            });
      wait_until(
          [&, i] { return answered() > i; }, kWaitMs,
          [&, typing, next](bool ok) {
            if (*typing) g_source_remove(*typing);
            delete typing;
            if (!ok) failure = "no answer from the recovery";
            // Then the window is back on its page, or on its own.
            wait_until(
                [&] {
                  return !webkit_web_view_is_loading(view) &&
                         (title_of(view) == "hosted" ||
                          title_of(view).find(expected_text(kErrorTitle)) != std::string::npos);
                },
                kWaitMs, [next](bool) { next(); });
          });
    });
  }
  bool closed = false;
  chain.finished = [&] {
    if (!std::exchange(closed, true))
      gtk_window_destroy(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(view))));
  };

  shell::AppBuilder builder;
  builder.plugin(opener::init());
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    shell::log::set_sink([&](shell::log::Level, std::string_view text) {
      if (!parity::recovery_line(std::string(text))) return;
      std::lock_guard lock(mutex);
      outcomes.emplace_back(text);
    });
    if (auto r = app::setup(app, "http://workbay.velmora.com/"); !r) return r;
    auto* window = first_window();
    view = view_in(window);
    xid = x_window_of(window);
    wait_until([&] { return title_of(view) == "hosted" && !webkit_web_view_is_loading(view); },
               kWaitMs,
               [&](bool ok) {
                 if (!ok) failure = "the application never loaded";
                 chain.run();
               });
    give_up_after(90, &failure, [&] { chain.finished(); });
    return {};
  });
  auto result =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(failure.empty()) << failure;
  EXPECT_EQ(outcomes, c.outcomes);
}

INSTANTIATE_TEST_SUITE_P(Parity, FailureTable, ::testing::ValuesIn(parity::kFailures),
                         [](const auto& info) { return info.param.name; });

// A page busy in a loop for 30 s is waited for: the engine's report brings
// the window's question, a real click on "Wait" keeps the page (the server
// sees no new request all along), and once the loop ends the page answers
// and the question is gone.
TEST(RecoveryInTheEngine, AHungPageIsWaitedForAndAnswersWhenItsLoopEnds) {
  ASSERT_TRUE(Shared::x->ok());
  xdriver::Display display(Shared::x->display());
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  unsigned long xid = 0;
  std::string failure;
  std::size_t requests_before = 0, requests_after = 0;
  bool asked = false, gone_after_wait = false, clicked = false, gone_at_end = false;
  std::string answered;
  guint typing = 0;
  auto bar = [&]() -> GtkWidget* {
    for (GtkWidget* w = gtk_widget_get_first_child(gtk_widget_get_parent(GTK_WIDGET(view))); w;
         w = gtk_widget_get_next_sibling(w))
      if (std::string(gtk_widget_get_name(w)) == "hang-question") return w;
    return nullptr;
  };
  auto shown = [&] { return bar() && gtk_widget_get_visible(bar()); };
  auto child = [](GtkWidget* parent, const char* name) -> GtkWidget* {
    for (GtkWidget* w = gtk_widget_get_first_child(parent); w; w = gtk_widget_get_next_sibling(w))
      if (std::string(gtk_widget_get_name(w)) == name) return w;
    return nullptr;
  };
  auto finish = [&](std::string why) {
    if (failure.empty()) failure = std::move(why);
    if (typing) g_source_remove(typing);
    typing = 0;
    requests_after = Shared::server->requests().size();
    gtk_window_destroy(window);
  };

  std::function<void()> busy, press_wait, until_answered;
  busy = [&] {
    requests_before = Shared::server->requests().size();
    call_js(view,
            "setTimeout(() => { const end = Date.now() + 30000; while (Date.now() < end) {}"
            " document.title = 'answered'; }, 50); return 'busy';",
            "", [](std::string) {});
    // Keys, as a user would press them, until the engine has noticed.
    using Typist = std::pair<xdriver::Display*, unsigned long*>;
    typing = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 500,
        [](gpointer p) -> gboolean {
          auto* d = static_cast<Typist*>(p);
          d->first->key(*d->second, "a", {});
          return G_SOURCE_CONTINUE;
        },
        new Typist(&display, &xid), [](gpointer p) { delete static_cast<Typist*>(p); });
    // Shown, and laid out where a click finds it.
    auto ready = [&] {
      GtkWidget* wait = shown() ? child(bar(), "hang-wait") : nullptr;
      return wait && gtk_widget_get_mapped(wait) && gtk_widget_get_width(wait) > 0;
    };
    wait_until(ready, kWaitMs, [&](bool ok) {
      if (!ok) return finish("the question did not appear");
      asked = true;
      g_source_remove(typing);
      typing = 0;
      press_wait();
    });
  };
  press_wait = [&] {
    GtkWidget* wait = child(bar(), "hang-wait");
    if (!wait) return finish("no wait button");
    graphene_point_t in =
        GRAPHENE_POINT_INIT(gtk_widget_get_width(wait) / 2.f, gtk_widget_get_height(wait) / 2.f);
    graphene_point_t out;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
    clicked = gtk_widget_compute_point(wait, GTK_WIDGET(window), &in, &out) &&
              display.click(xid, int(out.x + sx), int(out.y + sy), 1, {});
    wait_until([&] { return !shown(); }, kWaitMs,
               [&](bool ok) {
                 gone_after_wait = ok;
                 until_answered();
               });
  };
  until_answered = [&] {
    // The loop's own end, within its 30 s and the engine's next look.
    wait_until([&] { return title_of(view) == "answered" && !shown(); }, 45000,
               [&](bool ok) {
                 answered = title_of(view);
                 gone_at_end = !shown();
                 finish(ok ? "" : "the page did not answer again, or the question stayed");
               });
  };

  shell::AppBuilder builder;
  builder.plugin(opener::init());
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    if (auto r = app::setup(app, "http://workbay.velmora.com/"); !r) return r;
    window = first_window();
    view = view_in(window);
    xid = x_window_of(window);
    wait_until([&] { return title_of(view) == "hosted" && !webkit_web_view_is_loading(view); },
               kWaitMs,
               [&](bool ok) {
                 if (!ok) return finish("the application never loaded");
                 busy();
               });
    give_up_after(100, &failure, [&] { finish("timed out"); });
    return {};
  });
  auto result =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(failure.empty()) << failure;
  EXPECT_TRUE(asked);
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(gone_after_wait);
  EXPECT_EQ(answered, "answered");
  EXPECT_TRUE(gone_at_end);
  EXPECT_EQ(requests_after, requests_before) << "the hung page was loaded again";
}

}  // namespace
