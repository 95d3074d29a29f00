// The keys the Windows engine answers by itself, answered by the window:
// reload, back and forward, zoom, find and print, pressed as a user would
// (XTEST) in the real engine with the hosted application on loopback.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/context.h"
#include "engine.h"
#include "expected_texts.h"
#include "harness.h"
#include "opener/opener.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/gtk/user_texts.h"
#include "src/lib/startup.h"
#include "xdriver.h"

namespace {

namespace texts = shell::gtk::user_texts;
using velmora::test::expected_text;

using namespace e2e;

constexpr int kBoundMs = 15000;
constexpr const char* kHome = "http://workbay.velmora.com/";
constexpr const char* kSecond = "http://workbay.velmora.com/second";

// The hosted page. It listens for keys and takes (preventDefault) the one
// it is told to, none at first; each key it sees goes into `seen`. The text
// the find bar looks for is here three times, in three cases.
constexpr const char* kHostedPage = R"html(<!doctype html><title>hosted</title>
<p>Velmora one, VELMORA two, velmora three.</p>
<input id="field">
<script>
window.take = ''; window.seen = [];
addEventListener('keydown', e => {
  if (['Control', 'Shift', 'Alt'].includes(e.key)) return;
  const name = (e.ctrlKey ? 'Ctrl+' : '') + (e.altKey ? 'Alt+' : '') + e.key;
  seen.push(name);
  if (name === take) e.preventDefault();
});
</script>)html";

// What the toolkit and the engine logged as critical in this process so
// far; everything still goes to the default writer.
std::mutex criticals_mutex;
std::string critical_texts;
void count_criticals() {
  static const bool installed = [] {
    g_log_set_writer_func(
        [](GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
          if (level & G_LOG_LEVEL_CRITICAL) {
            for (gsize i = 0; i < n; ++i)
              if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0) {
                std::lock_guard lock(criticals_mutex);
                critical_texts += static_cast<const char*>(fields[i].value);
                critical_texts += "\n";
              }
          }
          return g_log_writer_default(level, fields, n, nullptr);
        },
        nullptr, nullptr);
    return true;
  }();
  (void)installed;
}
std::string criticals() {
  std::lock_guard lock(criticals_mutex);
  return critical_texts;
}

GtkWidget* print_dialog() {
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* w = GTK_WIDGET(g_list_model_get_item(toplevels, i));
    g_object_unref(w);
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, g_type_from_name("GtkPrintUnixDialog")) &&
        gtk_widget_get_visible(w))
      return w;
  }
  return nullptr;
}

// GTK keeps the display it first opened, and the engine's network process
// the proxy it started with, for the whole process: one X server, session
// and hosted application for both tests.
class Shared : public SharedRun {
 public:
  void SetUp() override {
    count_criticals();
    start(std::make_unique<ProxyRecorder>(kHostedPage));
  }
};
::testing::Environment* const kShared = ::testing::AddGlobalTestEnvironment(new Shared);

TEST(TheWindowsKeys, ReloadGoBackAndForthZoomFindAndPrint) {
  ASSERT_TRUE(Shared::x->ok());
  ProxyRecorder& hosted = *Shared::server;
  xdriver::Display display(Shared::x->display());

  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  unsigned long xid = 0;
  std::string failure;
  std::map<std::string, std::string> seen;
  Chain chain;

  auto home_requests = [&] {
    const auto r = hosted.requests();
    return std::count(r.begin(), r.end(), std::string("GET ") + kHome + " HTTP/1.1");
  };
  auto press = [&](std::string key, xdriver::Display::Modifiers m = {}) {
    return [&, key, m](std::function<void()> next) {
      if (!display.key(xid, key, m)) seen["press " + key] = "no key";
      next();
    };
  };
  // Waits for `done`; `name` records whether it came and what the view shows.
  auto until = [&](std::string name, std::function<bool()> done) {
    return [&, name, done](std::function<void()> next) {
      wait_until(done, kBoundMs, [&, name, next](bool ok) {
        const char* uri = webkit_web_view_get_uri(view);
        seen[name] = std::string(ok ? "yes" : "no") + " | " + (uri ? uri : "");
        next();
      });
    };
  };
  auto loaded_at = [&](const char* uri) {
    return [&, uri] {
      const char* now = webkit_web_view_get_uri(view);
      return !webkit_web_view_is_loading(view) && now && g_str_equal(now, uri);
    };
  };
  auto js = [&](std::string name, std::string body) {
    return [&, name, body](std::function<void()> next) {
      call_js(view, body, "", [&, name, next](std::string r) {
        seen[name] = r;
        next();
      });
    };
  };
  std::size_t before = 0;
  auto count_now = [&](std::function<void()> next) {
    before = home_requests();
    next();
  };

  // Reload: the server sees the page again, for either key.
  for (const char* key : {"F5", "r"}) {
    chain.steps.push_back(count_now);
    chain.steps.push_back(press(key, {.ctrl = key[0] == 'r'}));
    chain.steps.push_back(until(std::string("reload ") + key, [&] {
      return static_cast<std::size_t>(home_requests()) == before + 1 && loaded_at(kHome)();
    }));
  }
  // Back and forth between two pages of the application.
  chain.steps.push_back(js("to second", "location.href = '/second'; return 1;"));
  chain.steps.push_back(until("second", loaded_at(kSecond)));
  chain.steps.push_back(press("Left", {.alt = true}));
  chain.steps.push_back(until("back", loaded_at(kHome)));
  chain.steps.push_back(press("Right", {.alt = true}));
  chain.steps.push_back(until("forward", loaded_at(kSecond)));
  // Zoom: each key a step, the page's viewport narrower for it; back to 100 %.
  chain.steps.push_back(js("width at 100", "return innerWidth;"));
  auto zoom = [&](std::string name, double level) {
    return until(
        name, [&, level] { return std::abs(webkit_web_view_get_zoom_level(view) - level) < 1e-6; });
  };
  chain.steps.push_back(press("plus", {.ctrl = true}));
  chain.steps.push_back(zoom("zoom plus", 1.1));
  chain.steps.push_back(press("equal", {.ctrl = true}));
  chain.steps.push_back(zoom("zoom equal", 1.25));
  chain.steps.push_back(press("KP_Add", {.ctrl = true}));
  chain.steps.push_back(zoom("zoom keypad", 1.5));
  chain.steps.push_back(js("width at 150", "return innerWidth;"));
  chain.steps.push_back(press("minus", {.ctrl = true}));
  chain.steps.push_back(zoom("zoom minus", 1.25));
  chain.steps.push_back(press("0", {.ctrl = true}));
  chain.steps.push_back(zoom("zoom reset", 1.0));
  // Find: the bar opens with the focus in its entry; typing counts the
  // matches; Escape closes it and gives the page the focus back.
  GtkWidget* bar = nullptr;
  GtkWidget* entry = nullptr;
  // The key goes by way of the page, which may take it: typed once the bar
  // is there, as a user who sees it would.
  chain.steps.push_back(press("f", {.ctrl = true}));
  chain.steps.push_back(until("find open", [&] {
    bar = named(GTK_WIDGET(window), "find-bar");
    entry = named(GTK_WIDGET(window), "find-entry");
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    GtkWidget* revealer = bar ? gtk_widget_get_first_child(bar) : nullptr;
    return GTK_IS_SEARCH_BAR(bar) && GTK_IS_SEARCH_ENTRY(entry) &&
           gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar)) && GTK_IS_REVEALER(revealer) &&
           focus && (focus == entry || gtk_widget_is_ancestor(focus, entry));
  }));
  for (const char* letter : {"v", "e", "l", "m", "o", "r", "a"})
    chain.steps.push_back(press(letter));
  char* three = g_strdup_printf(expected_text(texts::kFindMatches).c_str(), 3u);
  const std::string three_matches = three;
  g_free(three);
  std::string count_text;
  auto count_is = [&](std::string name, std::string text) {
    return until(name, [&, text] {
      GtkWidget* count = named(GTK_WIDGET(window), "find-count");
      count_text = std::string(count ? gtk_label_get_text(GTK_LABEL(count)) : "") + " for " +
                   gtk_editable_get_text(GTK_EDITABLE(entry));
      return count_text.rfind(text + " for ", 0) == 0;
    });
  };
  chain.steps.push_back(count_is("find count", three_matches));
  chain.steps.push_back([&](std::function<void()> next) {
    seen["find count text"] = count_text;
    next();
  });
  chain.steps.push_back(press("x"));
  chain.steps.push_back(count_is("find none", expected_text(texts::kFindNoMatches)));
  chain.steps.push_back(press("Escape"));
  chain.steps.push_back(until("find closed", [&] {
    return !gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar)) &&
           gtk_root_get_focus(GTK_ROOT(window)) == GTK_WIDGET(view);
  }));
  // Print: the engine's dialog, parented to the window; cancelled with
  // Escape, as a user would, with nothing logged as critical.
  chain.steps.push_back(press("p", {.ctrl = true}));
  chain.steps.push_back([&](std::function<void()> next) {
    // The dialog runs its own loop, which runs this wait too.
    wait_until([] { return print_dialog() != nullptr; }, kBoundMs,
               [&, next](bool ok) {
                 GtkWidget* d = print_dialog();
                 seen["print dialog"] = ok && gtk_window_get_transient_for(GTK_WINDOW(d)) == window
                                            ? "shown"
                                            : "not shown";
                 if (d) {
                   const unsigned long dialog =
                       gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(d)));
                   if (!display.key(dialog, "Escape", {})) seen["press Escape in print"] = "no key";
                 }
                 next();
               });
  });
  chain.steps.push_back(until("print closed", [] { return print_dialog() == nullptr; }));
  chain.finished = [&] { gtk_window_destroy(window); };

  shell::AppBuilder builder;
  builder.plugin(opener::init());
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    if (auto r = app::setup(app, kHome); !r) return r;
    window = first_window();
    view = view_in(window);
    xid = x_window_of(window);
    wait_until([&] { return loaded_at(kHome)() && gtk_widget_get_mapped(GTK_WIDGET(window)); },
               kBoundMs,
               [&](bool) {
                 seen["developer extras"] =
                     webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view))
                         ? "on"
                         : "off";
                 chain.run();
               });
    give_up_after(120, &failure, [&] { gtk_window_destroy(window); });
    return {};
  });
  auto run =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_TRUE(failure.empty()) << failure;

  for (const auto& [k, v] : seen)
    EXPECT_EQ(k.rfind("press ", 0), std::string::npos) << k << ": " << v;
  const std::string at_home = std::string("yes | ") + kHome;
  const std::string at_second = std::string("yes | ") + kSecond;
  EXPECT_EQ(seen["reload F5"], at_home);
  EXPECT_EQ(seen["reload r"], at_home);
  EXPECT_EQ(seen["second"], at_second);
  EXPECT_EQ(seen["back"], at_home);
  EXPECT_EQ(seen["forward"], at_second);
  for (const char* step : {"zoom plus", "zoom equal", "zoom keypad", "zoom minus", "zoom reset"})
    EXPECT_EQ(seen[step], at_second) << step;
  EXPECT_LT(std::stod(seen["width at 150"]), std::stod(seen["width at 100"]) / 1.4);
  EXPECT_EQ(seen["find open"], at_second);
  EXPECT_EQ(seen["find count"], at_second) << seen["find count text"];
  EXPECT_EQ(seen["find none"], at_second) << count_text;
  EXPECT_EQ(seen["find closed"], at_second);
  EXPECT_EQ(seen["print dialog"], "shown");
  EXPECT_EQ(seen["print closed"], at_second);
  EXPECT_EQ(criticals(), "");
  // As in the Windows program: a build with developer tools has them.
  EXPECT_EQ(seen["developer extras"], shell::developer_tools_built() ? "on" : "off");
}

// What the window does for a key the page leaves.
enum class Effect { reload, zoom_in, zoom_out, zoom_reset, find, print, back };

TEST(TheWindowsKeys, AreThePagesWhenItTakesThem) {
  ASSERT_TRUE(Shared::x->ok());
  ProxyRecorder& hosted = *Shared::server;
  xdriver::Display display(Shared::x->display());

  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  unsigned long xid = 0;
  std::string failure;
  std::map<std::string, std::string> seen;
  std::vector<std::string> bubbled;  // keys that reached the window's last phase
  Chain chain;

  struct Case {
    const char* keysym;
    xdriver::Display::Modifiers modifiers;
    const char* page_name;  // how the page names it
    Effect effect;
  };
  const Case cases[] = {
      {"F5", {}, "F5", Effect::reload},
      {"r", {.ctrl = true}, "Ctrl+r", Effect::reload},
      {"plus", {.ctrl = true}, "Ctrl++", Effect::zoom_in},
      {"minus", {.ctrl = true}, "Ctrl+-", Effect::zoom_out},
      {"0", {.ctrl = true}, "Ctrl+0", Effect::zoom_reset},
      {"equal", {.ctrl = true}, "Ctrl+=", Effect::zoom_in},
      {"KP_Add", {.ctrl = true}, "Ctrl++", Effect::zoom_in},
      {"KP_Subtract", {.ctrl = true}, "Ctrl+-", Effect::zoom_out},
      {"f", {.ctrl = true}, "Ctrl+f", Effect::find},
      {"p", {.ctrl = true}, "Ctrl+p", Effect::print},
      // From the second page to the first.
      {"Left", {.alt = true}, "Alt+ArrowLeft", Effect::back},
  };
  constexpr double kZoom = 1.5;  // each case starts here

  auto home_requests = [&] {
    const auto r = hosted.requests();
    return static_cast<std::size_t>(
        std::count(r.begin(), r.end(), std::string("GET ") + kHome + " HTTP/1.1"));
  };
  auto press = [&](std::string key, xdriver::Display::Modifiers m) {
    return [&, key, m](std::function<void()> next) {
      if (!display.key(xid, key, m)) seen["press " + key] = "no key";
      next();
    };
  };
  auto find_open = [&] {
    GtkWidget* bar = named(GTK_WIDGET(window), "find-bar");
    return bar && gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar));
  };
  // Whether the window did what the key asks, seen from the window.
  std::size_t before = 0;
  auto acted = [&](Effect e) {
    const double zoom = webkit_web_view_get_zoom_level(view);
    switch (e) {
      case Effect::reload:
        return home_requests() > before;
      case Effect::zoom_in:
        return zoom > kZoom + 1e-6;
      case Effect::zoom_out:
        return zoom < kZoom - 1e-6;
      case Effect::zoom_reset:
        return std::abs(zoom - 1.0) < 1e-6;
      case Effect::find:
        return find_open();
      case Effect::print:
        return print_dialog() != nullptr;
      case Effect::back:
        return g_strcmp0(webkit_web_view_get_uri(view), kHome) == 0;
    }
    return false;
  };
  auto loaded_at = [&](const char* uri) {
    const char* now = webkit_web_view_get_uri(view);
    return !webkit_web_view_is_loading(view) && now && g_str_equal(now, uri);
  };
  auto page_ready = [&] { return loaded_at(kHome); };

  int marks = 0;
  for (const auto& c : cases) {
    // In the page, and typing in its text field, where the engine's editing
    // has the key first.
    for (const bool take : {true, false})
      for (const bool typing : {false, true}) {
        const std::string name =
            std::string(c.keysym) + (take ? " taken" : " left") + (typing ? " typing" : "");
        // Each wait before the key names the case it failed for.
        auto ready = [&, name](const char* uri) {
          return [&, name, uri](std::function<void()> next) {
            wait_until([&, uri] { return loaded_at(uri); }, kBoundMs,
                       [&, name, next](bool ok) {
                         if (!ok) seen["press " + name] = "not ready";
                         next();
                       });
          };
        };
        if (c.effect != Effect::back) {
          chain.steps.push_back(ready(kHome));
        } else {
          chain.steps.push_back([&](std::function<void()> next) {
            call_js(view, "location.href = '/second'; return 1;", "",
                    [next](std::string) { next(); });
          });
          chain.steps.push_back(ready(kSecond));
        }
        chain.steps.push_back([&, c, take, typing](std::function<void()> next) {
          {
            webkit_web_view_set_zoom_level(view, kZoom);
            before = home_requests();
            bubbled.clear();
            call_js(view,
                    std::string("take = calls; seen = []; ") +
                        (typing ? "field.focus();" : "field.blur();") + " return 1;",
                    take ? c.page_name : "", [next](std::string) { next(); });
          }
        });
        chain.steps.push_back(press(c.keysym, c.modifiers));
        if (take) {
          // A key after it that the page leaves and nothing acts on: once it
          // has reached the window, so would the taken one have.
          chain.steps.push_back(press("F2", {}));
          chain.steps.push_back([&, name](std::function<void()> next) {
            wait_until(
                [&] { return std::find(bubbled.begin(), bubbled.end(), "F2") != bubbled.end(); },
                kBoundMs,
                [&, name, next](bool ok) {
                  if (!ok) seen[name] = "the marker never reached the window";
                  next();
                });
          });
          // A request after it: a reload asked before would be on its way.
          chain.steps.push_back([&, c, name](std::function<void()> next) {
            const std::string mark = std::string(kHome) + "mark" + std::to_string(++marks);
            call_js(view, "await fetch(calls); return seen.join(' ');", mark,
                    [&, c, name, next](std::string page_saw) {
                      if (seen[name].empty())
                        seen[name] =
                            std::string("page saw ") + page_saw + " | window " +
                            (acted(c.effect) ? "acted" : "did not act") + " | reached window " +
                            (std::find(bubbled.begin(), bubbled.end(), c.keysym) != bubbled.end()
                                 ? "yes"
                                 : "no");
                      next();
                    });
          });
        } else {
          chain.steps.push_back([&, c, name](std::function<void()> next) {
            wait_until([&, c] { return acted(c.effect); }, kBoundMs,
                       [&, name, next](bool ok) {
                         seen[name] = std::string("window ") + (ok ? "acted" : "did not act");
                         next();
                       });
          });
        }
        // Whatever opened closes with Escape, as a user would; the print
        // dialog runs its own loop, which runs these steps too.
        chain.steps.push_back([&](std::function<void()> next) {
          if (GtkWidget* d = print_dialog()) {
            const unsigned long dialog =
                gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(d)));
            if (!display.key(dialog, "Escape", {})) seen["press Escape in print"] = "no key";
          } else if (find_open()) {
            if (!display.key(xid, "Escape", {})) seen["press Escape in find"] = "no key";
          }
          next();
        });
        chain.steps.push_back([&, name](std::function<void()> next) {
          wait_until([&] { return !find_open() && !print_dialog(); }, kBoundMs,
                     [&, name, next](bool ok) {
                       if (!ok) seen[name] += " | not closed";
                       next();
                     });
        });
      }
  }
  chain.finished = [&] { gtk_window_destroy(window); };

  shell::AppBuilder builder;
  builder.plugin(opener::init());
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    if (auto r = app::setup(app, kHome); !r) return r;
    window = first_window();
    view = view_in(window);
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
    g_signal_connect(
        keys, "key-pressed",
        G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                       gpointer p) -> gboolean {
          static_cast<std::vector<std::string>*>(p)->push_back(gdk_keyval_name(keyval));
          return FALSE;
        }),
        &bubbled);
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
    xid = x_window_of(window);
    wait_until([&] { return page_ready() && gtk_widget_get_mapped(GTK_WIDGET(window)); }, kBoundMs,
               [&](bool) { chain.run(); });
    give_up_after(120, &failure, [&] { gtk_window_destroy(window); });
    return {};
  });
  auto run =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_TRUE(failure.empty()) << failure;

  for (const auto& [k, v] : seen)
    EXPECT_EQ(k.rfind("press ", 0), std::string::npos) << k << ": " << v;
  for (const auto& c : cases)
    for (const char* where : {"", " typing"}) {
      const std::string taken = std::string(c.keysym) + " taken" + where;
      // The page saw its key, and the marker after it; the window never.
      EXPECT_EQ(seen[taken], std::string("page saw ") + c.page_name +
                                 " F2 | window did not act | reached window no")
          << taken;
      const std::string left = std::string(c.keysym) + " left" + where;
      EXPECT_EQ(seen[left], "window acted") << left;
    }
}

}  // namespace
