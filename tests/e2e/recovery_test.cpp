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
#include <nlohmann/json.hpp>
#include <string>

#include "config/context.h"
#include "engine.h"
#include "harness.h"
#include "opener/opener.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/gtk/user_texts.h"
#include "shell/gtk/view.h"
#include "src/lib/startup.h"

namespace {

using namespace e2e;
using nlohmann::json;
namespace texts = shell::gtk::user_texts;

constexpr const char* kHostedPage = "<!doctype html><title>hosted</title><p>the application</p>";
constexpr int kWaitMs = 20000;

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
  ProxyRecorder server(kHostedPage);
  XServer x{false};
  ASSERT_TRUE(x.ok());
  TempDir home;
  use_session(x.display(), home);
  setenv("http_proxy", server.url().c_str(), 1);
  setenv("https_proxy", server.url().c_str(), 1);
  Trial t;

  std::function<void()> kill_first, end_again, retry;
  kill_first = [&] {
    t.document_before = shell::gtk::View::of(t.view)->state().document();
    t.loads_before = t.loads;
    for (pid_t pid : web_processes()) t.killed += kill(pid, SIGKILL) == 0;
    if (!t.killed) return close(t, "no page process found");
    when_loaded(t.view, [&] {
      call_js(t.view, "return document.title;", "", [&](std::string title) {
        t.back_title = title;
        t.loads_back = t.loads;
        end_again();
      });
    });
  };
  end_again = [&] {
    // Within the span of the first: not reloaded again.
    webkit_web_view_terminate_web_process(t.view);
    wait_until(
        [&] { return title_of(t.view).find(texts::kErrorTitle) != std::string::npos; }, kWaitMs,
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
    GListModel* toplevels = gtk_window_get_toplevels();
    auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, 0));
    g_object_unref(w);
    t.view = view_in(w);
    g_signal_connect(t.view, "web-process-terminated", G_CALLBACK(on_terminated), &t);
    g_signal_connect(t.view, "load-changed", G_CALLBACK(on_load_changed), &t);
    wait_until([&] { return title_of(t.view) == "hosted"; }, kWaitMs,
               [&](bool ok) {
                 if (!ok) return close(t, "the application never loaded");
                 kill_first();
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
  EXPECT_EQ(t.error_page["what"], texts::kProcessEnded);
  EXPECT_EQ(t.error_page["detail"], texts::kProcessTerminated);
  EXPECT_EQ(t.error_page["url"], "http://workbay.velmora.com/");
  // One reload after the first end, none after the second: the error page
  // instead; then the user's retry.
  EXPECT_EQ(t.loads_at_error, t.loads_back + 1);
  EXPECT_EQ(t.after_retry, "hosted");
  EXPECT_EQ(t.loads, t.loads_at_error + 1);
}

}  // namespace
