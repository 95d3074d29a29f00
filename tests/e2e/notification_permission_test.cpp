// What a page of a new run reads of its notification permission, from the
// first page on, when the user answered in an earlier run (the answers file
// as that run left it): the engine's process of the new run is told.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "config/context.h"
#include "engine.h"
#include "harness.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/window.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr int kBoundMs = 15000;
constexpr const char* kTitle = "notification permission";

// Bounded: an answer that never comes fails the case, not the run.
constexpr const char* kRead = R"js(
const late = new Promise((r) => setTimeout(() => r({state: 'no answer'}), 10000));
const query = await Promise.race([navigator.permissions.query({name: 'notifications'}), late]);
return Notification.permission + ' ' + query.state;
)js";

TEST(NotificationPermission, AnEarlierRunsAnswerHoldsFromTheFirstPage) {
  XServer x{false};
  ASSERT_TRUE(x.ok());
  TempDir home;
  use_session(x.display(), home);
  // The pages come through a proxy of the test's, so that they are on the
  // default port as the application's hosts are; loopback hosts, so that
  // they are secure contexts, where pages may have notifications at all.
  ProxyRecorder hosted("<!doctype html><title>hosted</title><p>hosted</p>");
  setenv("http_proxy", hosted.url().c_str(), 1);
  struct Case {
    const char* host;
    const char* answer;  // remembered; null: none
    const char* reads;
  };
  const Case cases[] = {
      {"127.0.0.1", "allow", "granted granted"},
      {"localhost", nullptr, "default prompt"},  // another host's answer is not its own
  };
  std::string answers;
  for (const auto& c : cases)
    if (c.answer)
      answers += std::string(answers.empty() ? "" : ",") + R"({"host":")" + c.host +
                 R"(","kind":"notifications","answer":")" + c.answer + R"("})";
  const auto context = config::create_context({}).value();
  const fs::path file =
      fs::path(home.path()) / "data" / context.config.identifier / "permissions.json";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << R"({"answers":[)" + answers + "]}";

  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  std::map<std::string, std::string> seen;
  std::string failure;
  Chain chain;
  // Each page once it has loaded there, whatever loads came before.
  auto loaded_at = [&](const std::string& url) {
    return [&, url] {
      const char* uri = webkit_web_view_get_uri(view);
      const char* title = webkit_web_view_get_title(view);
      return !webkit_web_view_is_loading(view) && uri && url == uri && title &&
             g_str_equal(title, "hosted");
    };
  };
  for (const auto& c : cases) {
    const std::string url = "http://" + std::string(c.host) + "/";
    const std::string host = c.host;
    chain.steps.push_back([&, url, host, first = &c == &cases[0]](std::function<void()> next) {
      if (!first) webkit_web_view_load_uri(view, url.c_str());
      wait_until(loaded_at(url), kBoundMs, [&, host, next](bool ok) {
        if (!ok) seen[host] = "not loaded";
        if (!ok) return next();
        call_js(view, kRead, "", [&, host, next](std::string r) {
          seen[host] = r;
          next();
        });
      });
    });
  }
  chain.finished = [&] { gtk_window_destroy(window); };

  const std::string first = "http://" + std::string(cases[0].host) + "/";
  shell::AppBuilder builder;
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    shell::WindowBuilder w(app, "main",
                           shell::WebviewUrl::external(*shell::url::Url::parse(first)));
    w.title(kTitle).inner_size(800, 600);
    if (auto built = std::move(w).build(); !built) return shell::fail(std::move(built).error());
    view = view_of(kTitle);
    window = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(view)));
    chain.run();
    // Within the CTest timeout, so that what was seen is reported.
    give_up_after(45, &failure, [&] { gtk_window_destroy(window); });
    return {};
  });
  auto ran = std::move(builder).run(context, shell::make_platform_backend());
  ASSERT_TRUE(ran) << ran.error().message;
  for (const auto& c : cases) EXPECT_EQ(seen[c.host], c.reads) << c.host;
  EXPECT_TRUE(failure.empty()) << failure;
}

}  // namespace
