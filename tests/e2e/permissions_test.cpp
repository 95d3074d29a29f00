// Permission requests through the real engine: the dialog names the site
// and the permission, a real click (XTEST) answers it, the answer holds for
// the next run of the program on the same data folder, requests in a loop
// get one dialog at a time, forgetting asks again, and an allowed
// notification reaches the desktop's notification service: a service of
// the test's own on a private session bus.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/context.h"
#include "engine.h"
#include "expected_texts.h"
#include "harness.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/gtk/user_texts.h"
#include "shell/window.h"
#include "xdriver.h"

namespace {

using namespace e2e;
namespace texts = shell::gtk::user_texts;
using velmora::test::expected_text;

constexpr int kBoundMs = 15000;
constexpr const char* kTitle = "permissions";

// Asks for notifications from the page and from `calls` frames of its
// own origin, and for a location `calls` times, all at once; resolves with
// what each came to.
constexpr const char* kAsk = R"js(
const n = Number(calls);
const notes = [Notification.requestPermission()], places = [];
for (let i = 0; i < n; ++i) notes.push(new Promise((resolve) => {
  const f = document.createElement('iframe');
  f.srcdoc = '<script>Notification.requestPermission().then((r) => parent.postMessage(r, "*"))<' +
             '/script>';
  addEventListener('message', function heard(e) {
    if (e.source !== f.contentWindow) return;
    removeEventListener('message', heard);
    resolve(e.data);
  });
  document.body.appendChild(f);
}));
for (let i = 0; i < n; ++i)
  places.push(new Promise((resolve) => navigator.geolocation.getCurrentPosition(
      () => resolve('position'), (e) => resolve('error ' + e.code), {timeout: 5000})));
return JSON.stringify({notifications: await Promise.all(notes),
                       location: [...new Set(await Promise.all(places))]});
)js";

constexpr const char* kNotify = R"js(
new Notification('Meeting <soon>', {body: 'Room <b>4</b> & up'});
return Notification.permission;
)js";

constexpr const char* kLocation = R"js(
return await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
    () => resolve('position'), (e) => resolve('error ' + e.code), {timeout: 5000}));
)js";

// The permission dialogs on screen: counted as each first shows, and the
// most ever open at once.
struct Dialogs {
  int shown = 0;
  int most_at_once = 0;
  guint source = 0;

  static GtkWindow* find(const char* name) {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
      auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, i));
      g_object_unref(w);
      if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(w)), name) == 0) return w;
    }
    return nullptr;
  }
  void poll() {
    int open = 0;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
      auto* w = G_OBJECT(g_list_model_get_item(toplevels, i));
      g_object_unref(w);
      if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(w)), "permission-prompt") != 0) continue;
      ++open;
      if (!g_object_get_data(w, "seen")) {
        g_object_set_data(w, "seen", GINT_TO_POINTER(1));
        ++shown;
      }
    }
    most_at_once = std::max(most_at_once, open);
  }
  void watch() {
    source = g_timeout_add(
        10,
        [](gpointer p) -> gboolean {
          static_cast<Dialogs*>(p)->poll();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  void stop() {
    if (source) g_source_remove(source);
    source = 0;
  }
};

GtkWidget* descendant(GtkWidget* root, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* found = descendant(c, name)) return found;
  return nullptr;
}

// A dialog on screen with its buttons laid out.
GtkWindow* shown_dialog() {
  GtkWindow* w = Dialogs::find("permission-prompt");
  if (!w || !gtk_widget_get_mapped(GTK_WIDGET(w))) return nullptr;
  GtkWidget* allow = descendant(GTK_WIDGET(w), "permission-allow");
  return allow && gtk_widget_get_width(allow) > 0 ? w : nullptr;
}

std::vector<nlohmann::json> notified(const std::string& record) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j["method"] == "Notify") lines.push_back(j);
  }
  return lines;
}

// The desktop notifications the program took away again.
std::set<std::uint32_t> withdrawn(const std::string& record) {
  std::set<std::uint32_t> ids;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j["method"] == "CloseNotification")
      ids.insert(j["id"].get<std::uint32_t>());
  }
  return ids;
}

// Off the loop, between runs: polls until `done` holds, for at most `ms`.
bool eventually(const std::function<bool()>& done, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

using Seen = std::map<std::string, std::string>;

struct ProgramRun {
  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  Chain chain;
  Seen seen;
  std::string failure;
};

// One run of the program's window on `url`: `steps` once its page is in.
void run_program(const std::string& url, ProgramRun& run) {
  run.chain.finished = [&] { gtk_window_destroy(run.window); };
  shell::AppBuilder builder;
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    shell::WindowBuilder w(app, "main", shell::WebviewUrl::external(*shell::url::Url::parse(url)));
    w.title(kTitle).inner_size(800, 600);
    if (auto built = std::move(w).build(); !built) return shell::fail(std::move(built).error());
    run.view = view_of(kTitle);
    run.window = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(run.view)));
    wait_until(
        [&] {
          const char* uri = webkit_web_view_get_uri(run.view);
          return !webkit_web_view_is_loading(run.view) && uri && url == uri;
        },
        kBoundMs, [&](bool) { run.chain.run(); });
    give_up_after(90, &run.failure, [&] { gtk_window_destroy(run.window); });
    return {};
  });
  auto ran =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  ASSERT_TRUE(ran) << ran.error().message;
}

TEST(PermissionsInTheEngine, AskedOnceAtATimeRememberedAcrossRunsAndNotifiedOnTheDesktop) {
  XServer x{false};
  ASSERT_TRUE(x.ok());
  TempDir home;
  use_session(x.display(), home);
  // A private session bus with our notification service on it.
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  use_session(x.display(), home);  // the bus took DISPLAY away
  const std::string record = home.path() + "/notified.jsonl";
  auto env = session_env(x.display(), home);
  env["DBUS_SESSION_BUS_ADDRESS"] = g_test_dbus_get_bus_address(bus);
  Process service(VELMORA_NOTIFICATION_SERVICE, {record}, env);
  ASSERT_TRUE(service.wait_output("ready", std::chrono::milliseconds(kBoundMs)))
      << service.stderr_text();
  // The hosted application, on loopback: a secure context, so that the
  // engine lets it ask for a location at all.
  ProxyRecorder hosted("<!doctype html><title>hosted</title><p>hosted</p>");
  const std::string host = "127.0.0.1";
  xdriver::Display display(x.display());
  const auto context = config::create_context({}).value();
  const std::string product = context.config.product_name;
  const std::string identifier = context.config.identifier;
  Dialogs dialogs;

  // Steps shared by the runs.
  auto js = [](ProgramRun& run, std::string name, std::string body, std::string calls = "") {
    return [&run, name, body, calls](std::function<void()> next) {
      call_js(run.view, body, calls, [&run, name, next](std::string r) {
        run.seen[name] = r;
        next();
      });
    };
  };
  // Starts a script and goes on at once; `result` waits for its answer.
  auto start = [](ProgramRun& run, std::string name, std::string body, std::string calls = "") {
    return [&run, name, body, calls](std::function<void()> next) {
      call_js(run.view, body, calls, [&run, name](std::string r) { run.seen[name] = r; });
      next();
    };
  };
  auto result = [](ProgramRun& run, std::string name) {
    return [&run, name](std::function<void()> next) {
      wait_until([&run, name] { return run.seen.count(name) > 0; }, kBoundMs,
                 [next](bool) { next(); });
    };
  };
  // Waits for the dialog and reads its question: the choice for it names
  // the step, keeps the question and says which button to click.
  struct Choice {
    std::string question;
    std::string name;
    const char* button;
  };
  auto answer = [&](ProgramRun& run, std::vector<Choice> choices) {
    return [&, choices](std::function<void()> next) {
      wait_until([] { return shown_dialog() != nullptr; }, kBoundMs,
                 [&run, &display, &dialogs, choices, next](bool ok) {
                   GtkWindow* dialog = shown_dialog();
                   // Counted before it is answered: the count's own look may
                   // come only after the dialog has gone.
                   dialogs.poll();
                   if (!ok || !dialog) {
                     run.seen["dialogs"] += "none | ";
                     return next();
                   }
                   GtkWidget* label = descendant(GTK_WIDGET(dialog), "permission-question");
                   const std::string question = label ? gtk_label_get_text(GTK_LABEL(label)) : "";
                   const Choice* choice = nullptr;
                   for (const auto& c : choices)
                     if (c.question == question) choice = &c;
                   if (!choice) {
                     run.seen["dialogs"] += "unexpected: " + question + " | ";
                     return next();
                   }
                   const std::string& name = choice->name;
                   run.seen[name] = question;
                   if (gtk_widget_get_direction(label) !=
                       (velmora::test::expects_arabic() ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR))
                     run.seen[name] += " (not in the language's direction)";
                   GtkWidget* target = descendant(GTK_WIDGET(dialog), choice->button);
                   run.seen[name + " button"] = gtk_button_get_label(GTK_BUTTON(target));
                   graphene_point_t centre;
                   const graphene_point_t middle = GRAPHENE_POINT_INIT(
                       gtk_widget_get_width(target) / 2.f, gtk_widget_get_height(target) / 2.f);
                   if (!gtk_widget_compute_point(target, GTK_WIDGET(dialog), &middle, &centre))
                     run.seen[name] += " (no place)";
                   double dx = 0, dy = 0;
                   gtk_native_get_surface_transform(GTK_NATIVE(dialog), &dx, &dy);
                   const unsigned long xid =
                       gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(dialog)));
                   if (!display.click(xid, int(centre.x + dx), int(centre.y + dy), 1, {}))
                     run.seen[name] += " (no click)";
                   // Gone once answered.
                   auto* gone = new GWeakRef;
                   g_weak_ref_init(gone, dialog);
                   wait_until(
                       [gone] {
                         GObject* o = static_cast<GObject*>(g_weak_ref_get(gone));
                         if (o) g_object_unref(o);
                         return o == nullptr;
                       },
                       kBoundMs,
                       [&run, name, gone, next](bool closed) {
                         g_weak_ref_clear(gone);
                         delete gone;
                         if (!closed) run.seen[name] += " (still open)";
                         next();
                       });
                 });
    };
  };
  auto notifications_reach = [&](ProgramRun& run, std::string name, std::size_t n) {
    return [&, name, n](std::function<void()> next) {
      wait_until([&, n] { return notified(record).size() >= n; }, kBoundMs,
                 [&run, name, next](bool ok) {
                   run.seen[name] = ok ? "notified" : "not notified";
                   next();
                 });
    };
  };
  auto question = [&](const std::string& what) {
    char* text = g_strdup_printf(expected_text(texts::kPermissionQuestion).c_str(),
                                 ("\u2066" + host + "\u2069").c_str(), what.c_str());
    std::string s = text;
    g_free(text);
    return s;
  };

  // The first run: both kinds asked five times at once; one dialog at a
  // time, notifications allowed, location blocked.
  dialogs.watch();
  ProgramRun first;
  const std::vector<Choice> first_choices = {
      {question(expected_text(texts::kPermissionNotifications)), "notifications dialog",
       "permission-allow"},
      {question(expected_text(texts::kPermissionLocation)), "location dialog", "permission-block"}};
  first.chain.steps = {
      start(first, "ask", kAsk, "5"),
      // Whichever the engine asks first is shown first, alone.
      answer(first, first_choices),
      answer(first, first_choices),
      result(first, "ask"),
      js(first, "notify", kNotify),
      notifications_reach(first, "notified", 1),
  };
  run_program(hosted.url() + "/", first);
  ASSERT_TRUE(first.failure.empty()) << first.failure;
  EXPECT_EQ(first.seen["notifications dialog"],
            question(expected_text(texts::kPermissionNotifications)));
  EXPECT_EQ(first.seen["notifications dialog button"], expected_text(texts::kPermissionAllow));
  EXPECT_EQ(first.seen["location dialog"], question(expected_text(texts::kPermissionLocation)));
  EXPECT_EQ(first.seen["location dialog button"], expected_text(texts::kPermissionBlock));
  // The page's own request allowed; its frames' the engine refuses itself,
  // without asking, and it asks once for a document's repeated requests.
  EXPECT_EQ(first.seen["ask"],
            R"({"notifications":["granted","denied","denied","denied","denied","denied"],)"
            R"("location":["error 1"]})");
  EXPECT_EQ(first.seen["dialogs"], "");
  EXPECT_EQ(dialogs.shown, 2);
  EXPECT_EQ(dialogs.most_at_once, 1);
  EXPECT_EQ(first.seen["notify"], "granted");
  ASSERT_EQ(first.seen["notified"], "notified");
  auto note = notified(record).at(0);
  EXPECT_EQ(note["app_name"], product);
  EXPECT_EQ(note["app_icon"], identifier);
  EXPECT_EQ(note["hints"]["desktop-entry"], "'" + identifier + "'");
  EXPECT_EQ(note["summary"], "Meeting <soon>");
  // The service reads markup: the page's text is escaped to show as written.
  EXPECT_EQ(note["body"], "Room &lt;b&gt;4&lt;/b&gt; &amp; up");

  // The second run on the same data folder: the answers hold without a
  // dialog. Then forgetting them all (the context menu's entry) asks anew:
  // location allowed this time.
  ProgramRun second;
  second.chain.steps = {
      js(second, "ask", kAsk, "3"),
      js(second, "notify", kNotify),
      notifications_reach(second, "notified", 2),
      [&](std::function<void()> next) {
        // The entry as the engine's menu holds it, activated as a user's
        // pick would be.
        g_signal_connect_data(
            second.view, "context-menu",
            G_CALLBACK(+[](WebKitWebView* v, WebKitContextMenu* menu, WebKitHitTestResult*,
                           gpointer p) -> gboolean {
              g_signal_handlers_disconnect_by_data(v, p);
              auto* seen = static_cast<Seen*>(p);
              for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
                auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
                GAction* action = webkit_context_menu_item_get_gaction(item);
                if (!action || g_strcmp0(g_action_get_name(action), "velmora-forget-permissions"))
                  continue;
                (*seen)["forget entry"] = "found";
                g_action_activate(action, nullptr);
              }
              return TRUE;  // no menu on screen
            }),
            &second.seen, nullptr, GConnectFlags(G_CONNECT_AFTER));
        const int x = gtk_widget_get_width(GTK_WIDGET(second.view)) / 2;
        gtk_widget_realize(GTK_WIDGET(second.window));
        const unsigned long xid =
            gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(second.window)));
        display.click(xid, x, 100, 3, {});
        wait_until([&] { return second.seen.count("forget entry") > 0; }, kBoundMs,
                   [next](bool) { next(); });
      },
      // The engine keeps a document's refusal for the document's life: a
      // new one asks again.
      [&](std::function<void()> next) {
        when_loaded(second.view, next);
        webkit_web_view_reload(second.view);
      },
      start(second, "location", kLocation),
      answer(second, {{question(expected_text(texts::kPermissionLocation)), "location dialog",
                       "permission-allow"}}),
      result(second, "location"),
  };
  const int shown_before = dialogs.shown;
  run_program(hosted.url() + "/", second);
  dialogs.stop();
  ASSERT_TRUE(second.failure.empty()) << second.failure;
  EXPECT_EQ(second.seen["ask"],
            R"({"notifications":["granted","denied","denied","denied"],"location":["error 1"]})");
  EXPECT_EQ(second.seen["dialogs"], "");
  EXPECT_EQ(second.seen["notify"], "granted");
  EXPECT_EQ(second.seen["notified"], "notified");
  EXPECT_EQ(second.seen["forget entry"], "found");
  EXPECT_EQ(second.seen["location dialog"], question(expected_text(texts::kPermissionLocation)));
  // Allowed, the engine looks for a position (none on this machine): no
  // longer refused.
  EXPECT_NE(second.seen["location"], "error 1");
  EXPECT_NE(second.seen["location"], "");
  EXPECT_EQ(dialogs.shown, shown_before + 1);
  EXPECT_EQ(dialogs.most_at_once, 1);
  // A closed window takes its notifications off the desktop, the second
  // one too, whose document a reload had replaced.
  EXPECT_TRUE(eventually(
      [&] {
        return withdrawn(record) == std::set<std::uint32_t>{1, 2};
      },
      kBoundMs))
      << withdrawn(record).size() << " of 2 withdrawn";

  // Nothing of the runs holds the session bus any longer: the connection
  // goes when the bus does.
  GWeakRef connection;
  {
    GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    g_weak_ref_init(&connection, c);
    if (c) g_object_unref(c);
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
  auto* left = static_cast<GObject*>(g_weak_ref_get(&connection));
  EXPECT_EQ(left, nullptr) << "the session bus connection is still held";
  if (left) g_object_unref(left);
  g_weak_ref_clear(&connection);
}

}  // namespace
