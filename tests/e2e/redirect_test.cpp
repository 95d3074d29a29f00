// Redirects through the real engine: an address on the application's host
// that the server answers with a redirect elsewhere. As on WebView2, where
// a redirect asks the navigation question again (NavigationStarting with
// IsRedirected), the redirect's own address is what the policy judges: one
// it does not load is handed to the system's handler once, and the window
// keeps its page. Asked both from a page and as a window's first load (where
// the engine reports the failure under the address the load began with).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <string>
#include <vector>

#include "config/context.h"
#include "config/navigation_table.h"
#include "engine.h"
#include "harness.h"
#include "opener/opener.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/window.h"
#include "src/lib/startup.h"
#include "steps.h"

namespace {

using namespace e2e;

const std::string kHome = "http://workbay.velmora.com/";
const std::string kKept = "http://workbay.velmora.app/kept";

// What the server redirects each of these to.
const std::map<std::string, std::string> kRedirects = {
    {"http://workbay.velmora.com/to-web", "http://foreign.test/redirected"},
    {"http://workbay.velmora.com/to-secure", "https://foreign.test/redirected"},
    {"http://workbay.velmora.com/to-mail", "mailto:redirected@foreign.test"},
    {"http://workbay.velmora.com/to-second", kKept},
};

// A case: `address` loaded in the main window from its page by the page's
// script, or as the first load of a new window; the page the window shows
// after (empty: none), and what reached the system's handler meanwhile.
struct Case {
  std::string name;
  bool first_load;
  std::string address;
  std::string page;
  std::vector<std::string> handed;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<Case> kCases = {
    {"page to web",
     false,
     "http://workbay.velmora.com/to-web",
     kHome,
     {"http://foreign.test/redirected"}},
    {"page to secure web",
     false,
     "http://workbay.velmora.com/to-secure",
     kHome,
     {"https://foreign.test/redirected"}},
    {"page to mail",
     false,
     "http://workbay.velmora.com/to-mail",
     kHome,
     {"mailto:redirected@foreign.test"}},
    {"first load to web",
     true,
     "http://workbay.velmora.com/to-web",
     "",
     {"http://foreign.test/redirected"}},
    {"first load to secure web",
     true,
     "http://workbay.velmora.com/to-secure",
     "",
     {"https://foreign.test/redirected"}},
    {"first load to second host", true, "http://workbay.velmora.com/to-second", kKept, {}},
    // Last from the page: it leaves the page for the other host.
    {"page to second host", false, "http://workbay.velmora.com/to-second", kKept, {}},
};

struct ProgramRun {
  std::string failure;  // the run itself failed
  Steps steps;
  std::map<std::string, std::vector<std::string>> handed;  // during each case

  ProgramRun() {
    std::map<std::string, std::string> pages;
    for (const auto& [from, to] : kRedirects) pages[from] = "redirect:" + to;
    ProxyRecorder hosted("<!doctype html><title>hosted</title><p>hosted</p>", pages);
    XServer x{false};
    if (!x.ok()) {
      failure = "no X server";
      return;
    }
    TempDir home;
    const std::string record = home.path() + "/record.txt";
    register_url_recorder(home, record);
    use_session(x.display(), home);
    setenv("http_proxy", hosted.url().c_str(), 1);
    setenv("https_proxy", hosted.url().c_str(), 1);

    Journal journal;
    std::size_t mark = 0;
    std::size_t record_mark = 0;
    WebKitWebView* main_view = nullptr;
    WebKitWebView* view = nullptr;  // the current case's
    shell::App* the_app = nullptr;
    auto handed_now = [&] {
      auto lines = recorded(record);
      return std::vector<std::string>(lines.begin() + long(std::min(record_mark, lines.size())),
                                      lines.end());
    };
    const Case* current = nullptr;
    steps.on_begin = [&] {
      if (current) handed[current->name] = handed_now();
      mark = journal.size();
      record_mark = recorded(record).size();
    };
    steps.page = [&] {
      const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
      return std::string(uri ? uri : "");
    };
    steps.describe = [&] { return journal.describe(mark); };

    int windows = 0;
    for (const Case& c : kCases) {
      std::vector<Until> untils;
      // The policy was asked about the redirect's address...
      untils.push_back(
          {"the navigation question for " + kRedirects.at(c.address),
           [&, to = kRedirects.at(c.address)] { return journal.since(mark, "navigation", to); }});
      // ...its outcome came...
      if (!c.handed.empty())
        untils.push_back({"the hand-off of " + c.handed.back(), [&, to = c.handed.back()] {
                            for (const auto& l : handed_now())
                              if (l == to) return true;
                            return false;
                          }});
      else
        untils.push_back({"a finished load of " + c.page,
                          [&, page = c.page] { return journal.since(mark, "finished", page); }});
      // ...and the load is over.
      untils.push_back({"the end of the load", [&] {
                          return journal.since(mark, "finished") &&
                                 !webkit_web_view_is_loading(view);
                        }});
      const int n = ++windows;
      steps.add(
          c.name,
          [&, c, n](auto done) {
            current = &c;
            if (!c.first_load) {
              view = main_view;
              call_js(view, "location.href = calls; return 'moved';", c.address, done);
              return;
            }
            // A window made as the program makes its main window.
            auto url = *shell::url::Url::parse(c.address);
            const std::string label = "redirect-" + std::to_string(n);
            shell::WindowBuilder w(*the_app, label, shell::WebviewUrl::external(url));
            w.title(label)
                .on_navigation(app::NavigationPolicy(the_app->handle(), config::navigation_table()))
                .navigation_table(config::navigation_table());
            auto built = std::move(w).build();
            view = built ? view_of(label.c_str()) : nullptr;
            if (!view) return done("no window");
            journal.watch(view);
            done("opened");
          },
          std::move(untils));
    }

    shell::AppBuilder builder;
    builder.plugin(opener::init());
    builder.setup([&](shell::App& app) -> shell::Result<void> {
      the_app = &app;
      if (auto r = app::setup(app, kHome); !r) return r;
      main_view = view_of("Velmora Workbay");
      journal.watch(main_view);
      auto close = [] {
        GListModel* toplevels = gtk_window_get_toplevels();
        while (g_list_model_get_n_items(toplevels) > 0) {
          auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, 0));
          g_object_unref(w);
          gtk_window_destroy(w);
        }
      };
      wait_until([&] { return journal.since(0, "finished", kHome); }, 30000,
                 [&, close](bool ok) {
                   if (!ok) {
                     failure = "the hosted page never loaded";
                     return close();
                   }
                   steps.run([&, close] {
                     steps.on_begin();
                     close();
                   });
                 });
      give_up_after(50, &failure, close);
      return {};
    });
    auto run =
        std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
    if (!run) failure = run.error().message;
  }
};

class RedirectInTheEngine : public CasesOfOneRun<ProgramRun, Case> {};

TEST_P(RedirectInTheEngine, JudgesTheRedirectsOwnAddress) {
  const ProgramRun& run = the_run<ProgramRun>();
  const Case& c = GetParam();
  const Outcome& o = run.steps.outcome(c.name);
  ASSERT_TRUE(reached(o, run.failure));
  EXPECT_EQ(o.page, c.page) << "the page the window shows";
  auto handed = run.handed.find(c.name);
  ASSERT_NE(handed, run.handed.end());
  EXPECT_EQ(handed->second, c.handed) << "what reached the system's handler";
}

INSTANTIATE_TEST_SUITE_P(Cases, RedirectInTheEngine, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return case_name(info.param.name); });

// The program ran every step and ended by itself.
TEST(RedirectInTheEngineRun, EndsByItself) {
  EXPECT_EQ(the_run<ProgramRun>().failure, "");
}

}  // namespace
