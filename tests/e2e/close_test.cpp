// Closing the window over a page that may ask first, in the real engine:
// the close comes as a window manager's close request, the text is typed
// and the engine's question answered with real keys and clicks (XTEST).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/context.h"
#include "engine.h"
#include "harness.h"
#include "opener/opener.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "src/lib/startup.h"
#include "tests/support/close_cases.h"
#include "xdriver.h"

namespace {

using namespace e2e;
using closing::Act;

constexpr int kBoundMs = 15000;
constexpr const char* kAsks = "http://workbay.velmora.com/asks";
constexpr const char* kPlain = "http://workbay.velmora.com/plain";

std::string page(bool asks) {
  return std::string(R"html(<!doctype html><title>close</title>
<input id="t" autofocus style="position:absolute;left:10px;top:10px;width:300px">
<script>window.asked = 0;)html") +
         (asks ? "addEventListener('beforeunload', (e) => { ++window.asked; e.preventDefault(); "
                 "e.returnValue = ''; });"
               : "") +
         "</script>";
}

// One X server, session and hosted application for every case: GTK keeps
// the display it opened first, the engine's network process its proxy.
class Shared : public SharedRun {
 public:
  void SetUp() override {
    // No window manager: the close request comes to the window as the
    // client message a window manager sends, and nothing else moves focus.
    start(std::make_unique<ProxyRecorder>(
        page(false),
        std::map<std::string, std::string>{{kAsks, page(true)}, {kPlain, page(false)}}));
  }
};
::testing::Environment* const kShared = ::testing::AddGlobalTestEnvironment(new Shared);

// The engine's own question, drawn inside the view, or null.
GtkWidget* question_in(GtkWidget* widget) {
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (g_str_has_prefix(G_OBJECT_TYPE_NAME(c), "WebKitScriptDialog") && gtk_widget_get_visible(c))
      return c;
    if (GtkWidget* w = question_in(c)) return w;
  }
  return nullptr;
}

void buttons_in(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_BUTTON(c)) out.push_back(c);
    buttons_in(c, out);
  }
}

std::string tree(GtkWidget* widget, int depth = 0) {
  std::string s(static_cast<std::size_t>(depth) * 2, ' ');
  s += G_OBJECT_TYPE_NAME(widget);
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)))
    s += std::string(" \"") + gtk_button_get_label(GTK_BUTTON(widget)) + "\"";
  s += "\n";
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    s += tree(c, depth + 1);
  return s;
}

// The question on screen, its buttons laid out where a click finds them.
bool question_ready(GtkWidget* view) {
  GtkWidget* q = question_in(view);
  if (!q || !gtk_widget_get_mapped(q)) return false;
  std::vector<GtkWidget*> buttons;
  buttons_in(q, buttons);
  if (buttons.size() < 2) return false;
  for (GtkWidget* b : buttons)
    if (!gtk_widget_get_mapped(b) || gtk_widget_get_width(b) <= 0) return false;
  return true;
}

struct Seen {
  std::string failure;
  int questions = 0;         // the engine's script-dialog signal, beforeunload kind
  bool window_gone = false;  // the program closed it, not the test
  std::vector<std::string> notes;
  std::size_t requests_at_load = 0, requests_after = 0;
  // At each stay: the page's own count of its beforeunload runs, and its text.
  std::vector<std::string> at_stays;
  std::string tree;
};

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer p) {
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    ++static_cast<Seen*>(p)->questions;
  return FALSE;  // the engine's own dialog
}

gboolean on_give_up(gpointer p) {
  auto* seen = static_cast<Seen*>(p);
  seen->failure = "timed out";
  while (g_list_model_get_n_items(gtk_window_get_toplevels()) > 0) {
    auto* w = first_window();
    gtk_window_destroy(w);
  }
  return G_SOURCE_CONTINUE;
}

class CloseTable : public ::testing::TestWithParam<closing::Case> {};

TEST_P(CloseTable, TheWindowClosesAsThePageAndTheUserSay) {
  const closing::Case& c = GetParam();
  const char* address = c.page_asks ? kAsks : kPlain;
  xdriver::Display display(Shared::x->display());
  ASSERT_TRUE(display.ok());

  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  unsigned long xid = 0;
  Seen seen;
  Chain chain;
  bool test_closes = false;
  guint give_up = 0;

  auto note = [&](std::string what) { seen.notes.push_back(std::move(what)); };
  auto until = [&](std::string name, std::function<bool()> done) {
    return [&, name, done](std::function<void()> next) {
      wait_until(done, kBoundMs, [&, name, next](bool ok) {
        if (!ok) note("never: " + name);
        next();
      });
    };
  };
  auto press = [&](std::string key) {
    return [&, key](std::function<void()> next) {
      if (!display.key(xid, key, {})) note("no key " + key);
      next();
    };
  };
  auto requests = [&] {
    const auto r = Shared::server->requests();
    return static_cast<std::size_t>(
        std::count(r.begin(), r.end(), std::string("GET ") + address + " HTTP/1.1"));
  };

  // A click into the field, as a user starts, and the keys once the page
  // has the focus: a key that comes before the page knows it has the focus
  // is not typed. Using the page gives it the user's activation, without
  // which the engine lets a page close without asking.
  auto focused = std::make_shared<std::string>();
  chain.steps.push_back([&](std::function<void()> next) {
    if (!display.click(xid, 60, 20, 1, {})) note("no click into the field");
    next();
  });
  chain.steps.push_back([&, focused](std::function<void()> next) {
    wait_until(
        [&, focused] {
          call_js(view, "return document.hasFocus() && document.activeElement.id == 't';", "",
                  [focused](std::string v) { *focused = std::move(v); });
          return *focused == "true";
        },
        kBoundMs,
        [&, next](bool ok) {
          if (!ok) note("the field never had the focus");
          next();
        });
  });
  for (const char* letter : {"h", "i"}) chain.steps.push_back(press(letter));
  // Held by each look, which may answer after this case has ended.
  auto typed = std::make_shared<std::string>();
  chain.steps.push_back([&, typed](std::function<void()> next) {
    wait_until(
        [&, typed] {
          call_js(view, "return document.getElementById('t').value;", "",
                  [typed](std::string v) { *typed = std::move(v); });
          return *typed == "hi";
        },
        kBoundMs,
        [&, typed, next](bool ok) {
          if (!ok) note("typed text never arrived: " + *typed);
          next();
        });
  });
  for (std::size_t i = 0; i < c.acts.size(); ++i) {
    const Act act = c.acts[i];
    const bool last = i + 1 == c.acts.size();
    if (act == Act::close) {
      chain.steps.push_back([&, xid_ref = &xid](std::function<void()> next) {
        display.request_close(*xid_ref);
        next();
      });
      // The question the page asks; a request made while it is up waits
      // on nothing.
      const bool question_up = i > 0 && c.acts[i - 1] == Act::close;
      if (!last && !question_up)
        chain.steps.push_back(
            until("the question", [&] { return question_ready(GTK_WIDGET(view)); }));
      continue;
    }
    // An answer: a click on the question's button, as the user gives it.
    chain.steps.push_back([&, act](std::function<void()> next) {
      GtkWidget* q = question_in(GTK_WIDGET(view));
      if (!q) {
        note("no question to answer");
        return next();
      }
      seen.tree = tree(q);
      std::vector<GtkWidget*> buttons;
      buttons_in(q, buttons);
      // The engine's buttons: "Stay on Page" and "Leave Page".
      GtkWidget* button = nullptr;
      for (GtkWidget* b : buttons) {
        const char* label = gtk_button_get_label(GTK_BUTTON(b));
        const std::string text = label ? label : "";
        if ((act == Act::stay && text.find("Stay") != std::string::npos) ||
            (act == Act::leave && text.find("Leave") != std::string::npos))
          button = b;
      }
      graphene_point_t at{};
      const graphene_point_t centre{
          static_cast<float>(gtk_widget_get_width(button ? button : q)) / 2,
          static_cast<float>(gtk_widget_get_height(button ? button : q)) / 2};
      if (!button || !gtk_widget_compute_point(button, GTK_WIDGET(window), &centre, &at)) {
        note("no button for the answer");
        return next();
      }
      if (!display.click(xid, static_cast<int>(at.x), static_cast<int>(at.y), 1, {}))
        note("no click");
      next();
    });
    if (act == Act::stay) {
      chain.steps.push_back(
          until("the question gone", [&] { return question_in(GTK_WIDGET(view)) == nullptr; }));
      // In order after whatever the engine has for the page: a second
      // question stacked behind the first would have run before this.
      chain.steps.push_back([&](std::function<void()> next) {
        call_js(view, "return window.asked + ' ' + document.getElementById('t').value;", "",
                [&, next](std::string v) {
                  seen.at_stays.push_back(v);
                  next();
                });
      });
    }
  }
  chain.finished = [&] {
    // A window that should go is waited for; one that stays is the test's to close.
    if (c.window_stays && !seen.window_gone) {
      seen.requests_after = requests();
      test_closes = true;
      gtk_window_destroy(window);
    }
  };

  shell::AppBuilder builder;
  builder.plugin(opener::init());
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    if (auto r = app::setup(app, address); !r) return r;
    window = first_window();
    view = view_in(window);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &seen);
    g_signal_connect(window, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer p) { *static_cast<bool*>(p) = true; }),
                     &seen.window_gone);
    xid = x_window_of(window);
    wait_until(
        [&] {
          const char* now = webkit_web_view_get_uri(view);
          return !webkit_web_view_is_loading(view) && now && g_str_equal(now, address) &&
                 gtk_widget_get_mapped(GTK_WIDGET(window));
        },
        kBoundMs,
        [&](bool ok) {
          if (!ok) note("never loaded");
          seen.requests_at_load = requests();
          chain.run();
        });
    give_up = g_timeout_add_seconds(60, on_give_up, &seen);
    return {};
  });
  auto run =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  // What the loop had not run yet when the window went (the chain's next
  // turn) runs now, while what it points at is still here.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  if (give_up) g_source_remove(give_up);

  std::string notes;
  for (const auto& n : seen.notes) notes += n + "\n";
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(seen.failure, "") << notes;
  EXPECT_EQ(notes, "") << seen.tree;
  EXPECT_EQ(seen.questions, c.questions);
  EXPECT_TRUE(seen.window_gone);
  EXPECT_EQ(test_closes, c.window_stays);
  if (c.window_stays) {
    // The page kept: no new load, its typed text there.
    EXPECT_EQ(seen.requests_after, seen.requests_at_load);
  }
  // Each question answered before the next: none stacked behind another.
  std::vector<std::string> expected;
  for (Act a : c.acts)
    if (a == Act::stay) expected.push_back(std::to_string(expected.size() + 1) + " hi");
  EXPECT_EQ(seen.at_stays, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseTable, ::testing::ValuesIn(closing::kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
