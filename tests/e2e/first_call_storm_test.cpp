// A first bridge call from an inline script in the <head> of each page, after
// each of many navigations that alternate between the application's two
// hosts (the engine may move each page to another web process), with every
// core kept busy: each call is answered exactly once, in the document that
// made it, and each address it opens reaches the system's handler once.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/context.h"
#include "engine.h"
#include "harness.h"
#include "opener/opener.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/log.h"
#include "src/lib/startup.h"

namespace {

using namespace e2e;
using nlohmann::json;

constexpr int kNavigations = 200;
// How long a page's answer may take on a busy two-core machine before the
// call counts as unanswered (the run then goes on with the next page).
constexpr int kAnswerBoundMs = 10000;
// After this many unanswered calls the run has shown enough and ends.
constexpr int kEnoughLost = 5;

// Every page. Its first call is made while the document is still being
// parsed; every reply the relay hands the page is counted by call id, and
// each settled call is reported to the test's server.
constexpr const char* kPage = R"html(<!doctype html><html><head><title>storm</title><script>
window.replies = {};
window.settled = [];
document.addEventListener('velmora-bridge-reply', (e) => {
  let id = 'unreadable';
  try { id = String(JSON.parse(e.detail).id); } catch (x) {}
  replies[id] = (replies[id] || 0) + 1;
});
const page = location.pathname.slice(1);
const n = Number(page.slice(1));
const call = n % 4 < 2 ? ['plugin:opener|open_url', {url: 'mailto:' + page + '@foreign.test'}]
                       : ['plugin:app|name', {}];
window.__VELMORA_BRIDGE__.invoke(...call)
  .then((r) => 'ok ' + JSON.stringify(r), (e) => 'err ' + e)
  .then((text) => {
    settled.push(text);
    fetch('/answered/' + page + '/' + settled.length, {cache: 'no-store'}).catch(() => {});
  });
</script></head><body><p>storm</p></body></html>)html";

// Leaves the page for the next, with what the page saw until then.
constexpr const char* kLeave = R"js(
const seen = JSON.stringify({replies: window.replies || null, settled: window.settled || null});
if (calls) location.href = calls;
return seen;
)js";

// One busy loop per core this process may run on, for the length of the
// test; they end with it even if it is killed.
class CpuHogs {
 public:
  CpuHogs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    const pid_t parent = getpid();
    for (int i = 0; i < cores; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~CpuHogs() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  CpuHogs(const CpuHogs&) = delete;
  CpuHogs& operator=(const CpuHogs&) = delete;
  std::size_t count() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

// What the engine and the shell reported, in order: commits of the view,
// bridge messages as they reach the native side, the shell's debug lines.
struct Timeline {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  // How many pages' first bridge message reached the native side before
  // the engine announced the page's commit.
  int messages_before_commit(const std::vector<std::string>& addresses) {
    std::lock_guard lock(mutex);
    int early = 0;
    for (const auto& a : addresses) {
      auto message = std::find(lines.begin(), lines.end(), "message " + a);
      auto commit = std::find(lines.begin(), lines.end(), "committed " + a);
      if (message != lines.end() && message < commit) ++early;
    }
    return early;
  }
  int count(const std::string& prefix) {
    std::lock_guard lock(mutex);
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const auto& l) { return l.rfind(prefix, 0) == 0; }));
  }
  // The lines that mention `page`, and the shell's lines among them.
  std::string about(const std::string& page) {
    std::lock_guard lock(mutex);
    std::string out;
    const std::string path = "/" + page;
    for (const auto& l : lines) {
      const auto at = l.find(path);
      const auto after = at == std::string::npos ? 0 : at + path.size();
      const bool names_page =
          at != std::string::npos && (after == l.size() || !std::isdigit(l[after]));
      if (names_page || l.rfind("shell: a reply", 0) == 0) out += "\n  " + l;
    }
    return out;
  }
};

gboolean on_message(GSignalInvocationHint*, guint, const GValue* values, gpointer timeline) {
  auto* value = JSC_VALUE(g_value_get_object(&values[1]));
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  auto call = json::parse(text ? text : "", nullptr, false);
  g_free(text);
  static_cast<Timeline*>(timeline)->add(
      "message " + (call.is_object() ? call.value("url", std::string("?")) : std::string("?")));
  return TRUE;
}

gboolean on_load(GSignalInvocationHint*, guint, const GValue* values, gpointer timeline) {
  auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
  const auto event = WebKitLoadEvent(g_value_get_enum(&values[1]));
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_COMMITTED)
    static_cast<Timeline*>(timeline)->add(std::string("committed ") + (uri ? uri : ""));
  return TRUE;
}

struct Visit {
  std::string page;     // "s<n>"
  std::string address;  // where it is shown
  bool answered = false;
  std::string seen;  // what the page had seen when it was left
};

TEST(FirstCallStorm, EveryCallIsAnsweredOnceWhileTheMachineIsBusy) {
  ProxyRecorder hosted(kPage);
  XServer x{false};
  ASSERT_TRUE(x.ok());
  TempDir home;
  use_session(x.display(), home);
  setenv("http_proxy", hosted.url().c_str(), 1);
  const std::string record = home.path() + "/record.txt";
  register_url_recorder(home, record);

  std::vector<Visit> visits;
  for (int i = 0; i < kNavigations; ++i) {
    const std::string page = "s" + std::to_string(i);
    const char* host = i % 2 ? "http://workbay.velmora.com/" : "http://workbay.velmora.app/";
    visits.push_back({page, host + page, false, {}});
  }
  auto answered = [&](const Visit& v) {
    const std::string line =
        "GET " + v.address.substr(0, v.address.rfind('/')) + "/answered/" + v.page + "/1 ";
    for (const auto& r : hosted.requests())
      if (r.rfind(line, 0) == 0) return true;
    return false;
  };

  Timeline timeline;
  std::vector<std::pair<guint, gulong>> hooks;
  std::string failure;
  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  auto close = [&] { gtk_window_destroy(window); };

  CpuHogs hogs;
  ASSERT_GT(hogs.count(), 0u);

  // Page i is shown once the page before it is left; the last is left for
  // nowhere, and then the hand-offs are awaited.
  int unanswered = 0;
  std::function<void(std::size_t)> visit = [&](std::size_t i) {
    const bool enough = unanswered >= kEnoughLost;
    const std::string next = i < visits.size() && !enough ? visits[i].address : "";
    call_js(view, kLeave, next, [&, i, enough](std::string seen) {
      if (i > 0) visits[i - 1].seen = seen;
      if (i == visits.size() || enough) {
        std::size_t opens = 0;
        for (std::size_t n = 0; n < i; ++n) opens += n % 4 < 2;
        wait_until([&, opens] { return recorded(record).size() >= opens; }, kAnswerBoundMs,
                   [&](bool) { close(); });
        return;
      }
      wait_until([&, i] { return answered(visits[i]); }, kAnswerBoundMs,
                 [&, i](bool ok) {
                   visits[i].answered = ok;
                   unanswered += ok ? 0 : 1;
                   visit(i + 1);
                 });
    });
  };

  shell::AppBuilder builder;
  builder.plugin(opener::init());
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    shell::log::set_sink([&](shell::log::Level, std::string_view text) {
      timeline.add("shell: " + std::string(text));
    });
    if (auto r = app::setup(app, "http://workbay.velmora.com/start"); !r) return r;
    window = first_window();
    view = view_in(window);
    hooks.push_back(
        {g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER),
         0});
    hooks.back().second =
        g_signal_add_emission_hook(hooks.back().first, 0, on_message, &timeline, nullptr);
    hooks.push_back({g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0});
    hooks.back().second =
        g_signal_add_emission_hook(hooks.back().first, 0, on_load, &timeline, nullptr);
    when_loaded(view, [&] { visit(0); });
    give_up_after(100, &failure, close);
    return {};
  });
  auto run =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  for (auto [signal, hook] : hooks)
    if (hook) g_signal_remove_emission_hook(signal, hook);
  shell::log::set_sink({});
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(failure, "");

  // The pages the run reached.
  std::size_t reached = 0;
  while (reached < visits.size() && !visits[reached].seen.empty()) ++reached;
  EXPECT_EQ(reached, visits.size()) << "pages visited";
  int lost = 0;
  std::vector<std::string> expected_record;
  for (std::size_t n = 0; n < reached; ++n) {
    const Visit& v = visits[n];
    const bool opens = n % 4 < 2;
    if (opens) expected_record.push_back("mailto:" + v.page + "@foreign.test");
    const json expected{
        {"replies", {{"1", 1}}},
        {"settled", {opens ? "ok null" : "err Command plugin:app|name not allowed by ACL"}}};
    const json seen = json::parse(v.seen, nullptr, false);
    if (v.answered && seen == expected) continue;
    ++lost;
    ADD_FAILURE() << v.address << " (navigation " << n << " of " << kNavigations
                  << "): the page saw " << v.seen
                  << "; what the engine and the shell reported:" << timeline.about(v.page);
  }
  std::vector<std::string> addresses;
  for (std::size_t n = 0; n < reached; ++n) addresses.push_back(visits[n].address);
  const int early = timeline.messages_before_commit(addresses);
  std::cout << "first calls that reached the shell before their page's commit: " << early << " of "
            << reached
            << "; replies the shell dropped: " << timeline.count("shell: a reply was dropped")
            << "; on " << hogs.count() << " busy cores\n";
  EXPECT_EQ(lost, 0) << "of " << reached << " first calls";
  auto opened = recorded(record);
  std::sort(opened.begin(), opened.end());
  std::sort(expected_record.begin(), expected_record.end());
  EXPECT_EQ(opened, expected_record);
}

}  // namespace
