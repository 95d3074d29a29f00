// The local origin through the real engine: a window that is not the main
// window loads the start page from the embedded table, fetches paths of the
// local origin and looks at the rendered page.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/assets.h"
#include "config/context.h"
#include "engine.h"
#include "harness.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/local/local.h"
#include "shell/window.h"
#include "src/lib/startup.h"

namespace {

using namespace e2e;

// Fetches the URLs listed as JSON in `calls` one after another, so `results` keeps their order,
// then measures the rendered page. Bodies travel as two lowercase hex digits a byte (10 gives
// "0a"), which carries any byte through JSON and matches hex() below.
constexpr const char* kProbe = R"js(
const out = [];
for (const u of JSON.parse(calls)) {
  const r = await fetch(u);
  const b = new Uint8Array(await r.arrayBuffer());
  out.push({url: u, status: r.status, type: r.headers.get('content-type'),
            acao: r.headers.get('access-control-allow-origin'),
            csp: r.headers.get('content-security-policy'),
            hex: Array.from(b, x => x.toString(16).padStart(2, '0')).join('')});
}
const main = document.querySelector('main').getBoundingClientRect();
return JSON.stringify({results: out,
        dir: getComputedStyle(document.documentElement).direction,
        title: document.title,
        h1: document.querySelector('h1').textContent,
        background: getComputedStyle(document.body).backgroundColor,
        links: Array.from(document.querySelectorAll('a'), a => a.getAttribute('href')),
        centre: [main.left + main.width / 2, main.top + main.height / 2],
        viewport: [innerWidth, innerHeight]});
)js";

// Shared by the test and the callbacks, which hold plain pointers to it; it lives on the test's
// stack and so must outlast the run. An empty `error` together with a filled `json` means the
// script succeeded.
struct Probe {
  std::vector<std::string> urls;
  std::string json;
  std::string error;
  bool snapshot_saved = false;
  GtkWindow* window = nullptr;
};

std::string hex(const std::string& bytes) {
  std::ostringstream out;
  // Going through unsigned char matters: where char is signed, a byte above 0x7f would shift to a
  // negative index. '<', 0x3c, gives "3c".
  for (unsigned char c : bytes) out << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
  return out.str();
}

// Snapshot, script failure and timeout all end here, since nothing else in the test closes the
// window. Clearing the pointer makes a second call do nothing.
void finish(Probe* probe) {
  if (probe->window) gtk_window_destroy(probe->window);
  probe->window = nullptr;
}

void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GError* error = nullptr;
  GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (texture) {
    probe->snapshot_saved = gdk_texture_save_to_png(texture, VELMORA_ARTIFACTS "/start-page.png");
    g_object_unref(texture);
  } else {
    g_error_free(error);
  }
  finish(probe);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* probe = static_cast<Probe*>(data);
  // Disconnected first, so a later load cannot start the probe a second time.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), data);
  call_js(view, kProbe, nlohmann::json(probe->urls).dump(), [view, probe](std::string result) {
    if (result.rfind("script failed: ", 0) == 0) {
      probe->error = result;
      finish(probe);
      return;
    }
    probe->json = result;
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 nullptr, on_snapshot, probe);
  });
}

// Opens a window on the local origin, lets the callbacks fill `probe` while the app runs, and
// checks the results only after run() returns. The environment is set before the app is built
// because GTK reads DISPLAY when it initialises.
TEST(LocalOriginInTheEngine, ServesTheStartPageOnEveryPath) {
  XServer x{false};
  ASSERT_TRUE(x.ok());
  TempDir home;
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home.path() + "/cache").c_str(), 1);

  const std::string o = shell::local::origin_own_form();
  Probe probe;
  // Covers missing paths, percent-encoded separators, bytes that are not UTF-8 and a doubled
  // slash; each must give the start page with status 200.
  probe.urls = {o,
                o + "/",
                o + "/index.html",
                o + "/index.html/",
                o + "/index",
                o + "/index%2Ehtml",
                o + "/index.html?q=1#f",
                o + "/settings/profile",
                o + "/main.js",
                o + "/site.css",
                o + "/%FF%FE",
                o + "/..%2F..%2Fetc%2Fpasswd",
                o + "/a%5Cb",
                o + "//index.html"};

  shell::AppBuilder builder;
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    auto url = shell::url::Url::parse(o + "/");
    shell::WindowBuilder window(app, "local-test", shell::WebviewUrl::external(*url));
    window.title("local origin").inner_size(1024, 700);
    auto built = std::move(window).build();
    if (!built) return shell::fail(std::move(built).error());
    GListModel* toplevels = gtk_window_get_toplevels();
    // The window is found by its title. g_list_model_get_item returns a reference of its own,
    // dropped below, so probe.window is a borrowed pointer.
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
      auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, i));
      if (g_strcmp0(gtk_window_get_title(w), "local origin") == 0) probe.window = w;
      g_object_unref(w);
    }
    if (!probe.window) return shell::fail_with("test window not found");
    g_signal_connect(view_in(probe.window), "load-changed", G_CALLBACK(on_load_changed), &probe);
    // Without this bound a page that never finishes loading would keep run() from returning; the
    // error set here fails the test.
    g_timeout_add_seconds(
        60,
        [](gpointer p) {
          static_cast<Probe*>(p)->error = "timed out";
          finish(static_cast<Probe*>(p));
          return G_SOURCE_REMOVE;
        },
        &probe);
    return {};
  });
  auto run = std::move(builder).run(config::create_context(config::embedded_assets()).value(),
                                    shell::make_platform_backend());
  ASSERT_TRUE(run) << run.error().message;
  // Checked before parsing: after an error `json` may be empty, and parse would throw.
  ASSERT_TRUE(probe.error.empty()) << probe.error;

  auto page = nlohmann::json::parse(probe.json);
  std::ifstream in(VELMORA_FRONTEND "/index.html", std::ios::binary);
  std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(stored.empty());

  // Without this an empty result list would pass the loop below unchecked.
  ASSERT_EQ(page["results"].size(), probe.urls.size());
  for (const auto& r : page["results"]) {
    const std::string url = r["url"];
    EXPECT_EQ(r["status"], 200) << url;
    const std::string type = r["type"];
    // The type follows the URL's ending even though the body is the start page: /main.js is
    // expected as text/javascript, /index.html/ as text/html.
    const char* expected = url.ends_with(".js")    ? "text/javascript"
                           : url.ends_with(".css") ? "text/css"
                                                   : "text/html";
    EXPECT_EQ(type, expected) << url;
    // The page's own origin, as this platform serves it.
    EXPECT_EQ(r["acao"], shell::local::origin()) << url;
    EXPECT_TRUE(r["csp"].is_null()) << url;
    // Compared inside EXPECT_TRUE so a mismatch does not print two whole pages in hex.
    EXPECT_TRUE(r["hex"] == hex(stored)) << url << ": the body differs from the stored page";
  }

  EXPECT_EQ(page["dir"], "rtl");
  EXPECT_EQ(page["title"], "Velmora Workbay");
  EXPECT_EQ(page["h1"], "Velmora Workbay");
  EXPECT_EQ(page["background"], "rgb(248, 250, 252)");
  EXPECT_EQ(page["links"], nlohmann::json::array({"https://workbay.velmora.com"}));
  // The middle of the main element may be 2 pixels off the viewport's: in a viewport of 1024 by
  // 700 it must lie within 510 to 514 across and 348 to 352 down.
  const double cx = page["centre"][0], cy = page["centre"][1];
  const double vw = page["viewport"][0], vh = page["viewport"][1];
  EXPECT_NEAR(cx, vw / 2, 2.0);
  EXPECT_NEAR(cy, vh / 2, 2.0);
  EXPECT_TRUE(probe.snapshot_saved);
}

}  // namespace
