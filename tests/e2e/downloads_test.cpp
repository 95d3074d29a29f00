// Downloads of the hosted page, clicked as a user would (XTEST) in the real
// engine with the application on loopback: each lands in the user's
// Downloads folder under a plain, free name, never over a file and never
// outside the folder; the window's notice bar says where, its button shows
// the file in the file manager, and nothing is opened by itself.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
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
namespace fs = std::filesystem;

// Each wait; all of them end within the whole test's bound.
constexpr int kBoundMs = 10000;
constexpr const char* kHome = "http://workbay.velmora.com/";

// One download: the link clicked, the name it gives the file (its
// `download` attribute, or else the server's Content-Disposition), and the
// name and bytes the file must have in the Downloads folder.
struct Case {
  std::string id;
  std::string attribute;  // empty: the server names the file
  std::string served;     // the answer; "attachment:" + name + "\n" + bytes
  std::string name;
  std::string bytes;
};

std::string attachment(const std::string& name, const std::string& bytes) {
  return "attachment:" + name + "\n" + bytes;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// The desktop's file manager on the session bus: records what it is asked
// to show.
constexpr const char* kFileManager = R"xml(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface></node>)xml";

struct FileManager {
  std::vector<std::string> shown;
  bool owned = false;
};

void serve_file_manager(GDBusConnection* bus, FileManager* fm) {
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* args,
         GDBusMethodInvocation* call, gpointer p) {
        auto* fm = static_cast<FileManager*>(p);
        GVariantIter* uris = nullptr;
        const char* startup = nullptr;
        g_variant_get(args, "(as&s)", &uris, &startup);
        const char* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri)) fm->shown.push_back(uri);
        g_variant_iter_free(uris);
        g_dbus_method_invocation_return_value(call, nullptr);
      },
      nullptr,
      nullptr,
      {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManager, nullptr);
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                    &vtable, fm, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer p) { static_cast<FileManager*>(p)->owned = true; },
      nullptr, fm, nullptr);
}

// Whatever the desktop would open a downloaded file or a folder with
// appends what it was given to `record`.
void register_open_recorder(const TempDir& home, const fs::path& record) {
  const fs::path script = fs::path(home.path()) / "opened.sh";
  write(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  const char* types[] = {"text/plain", "text/html", "application/octet-stream", "inode/directory"};
  std::string mime, defaults = "[Default Applications]\n";
  for (const char* t : types) {
    mime += std::string(t) + ";";
    defaults += std::string(t) + "=velmora-opened.desktop\n";
  }
  write(fs::path(home.path()) / "data/applications/velmora-opened.desktop",
        "[Desktop Entry]\nType=Application\nName=Opened\nExec=" + script.string() +
            " %u\nMimeType=" + mime + "\nNoDisplay=true\n");
  write(fs::path(home.path()) / "config/mimeapps.list", defaults);
}

// A real click at the centre of `x`, `y` of `widget`, in the window's
// surface.
bool click_at(xdriver::Display& display, unsigned long xid, GtkWindow* window, GtkWidget* widget,
              double x, double y) {
  graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  graphene_point_t out;
  if (!gtk_widget_compute_point(widget, GTK_WIDGET(window), &in, &out)) return false;
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
  return display.click(xid, static_cast<int>(out.x + sx), static_cast<int>(out.y + sy), 1, {});
}

TEST(Downloads, LandInTheDownloadsFolderUnderAFreeSafeNameAndAreTold) {
  XServer x{false};
  ASSERT_TRUE(x.ok());
  TempDir home;
  use_session(x.display(), home);
  // A Downloads folder of its own name, so that the fallback to
  // ~/Downloads does not pass for it; made by the program.
  const fs::path folder = fs::path(home.path()) / "Fetched";
  write(fs::path(home.path()) / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  g_reload_user_special_dirs_cache();
  ASSERT_EQ(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), folder.string());
  const fs::path opened = fs::path(home.path()) / "opened.txt";
  register_open_recorder(home, opened);

  GTestDBus* test_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(test_bus);
  setenv("DISPLAY", x.display().c_str(), 1);  // unset by the bus's start
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(bus);
  FileManager file_manager;
  serve_file_manager(bus, &file_manager);

  const std::string outside = (fs::path(home.path()) / "outside.txt").string();
  const std::vector<Case> cases = {
      {"plain", "report.txt", "first report\n", "report.txt", "first report\n"},
      // The same name again, from the server: a free one beside it.
      {"again", "", attachment("report.txt", "second report\n"), "report (1).txt",
       "second report\n"},
      // Names that would leave the folder, hide the file, read as another or
      // not be a file's (the engine cleans some itself; the rest are ours).
      {"up", "", attachment("../evil.txt", "up\n"), "evil.txt", "up\n"},
      {"climb", "../../climb.txt", "climb\n", "climb.txt", "climb\n"},
      {"absolute", outside, "absolute\n", "outside.txt", "absolute\n"},
      {"dots", "", attachment("...", "dots\n"), "download", "dots\n"},
      {"hidden", "", attachment(".profile", "hidden\n"), "profile", "hidden\n"},
      {"override", "report\u202Etxt.exe", "override\n", "report_txt.exe", "override\n"},
      {"device", "con.txt", "device\n", "_con.txt", "device\n"},
      {"long", std::string(300, 'x') + ".txt", "long\n", std::string(196, 'x') + ".txt", "long\n"},
      // Links at every name the engine may write while downloading, and at
      // the final one, all to a file outside: none is followed or replaced.
      {"planted", "planted.txt", "planted\n", "planted (1).txt", "planted\n"},
      {"fresh", "fresh.txt", "fresh\n", "fresh.txt", "fresh\n"},
  };
  const fs::path kept = fs::path(home.path()) / "kept.txt";
  write(kept, "kept\n");
  const std::vector<std::string> links = {"planted.txt",
                                          "planted.txt.wkdownload",
                                          "planted (1).txt.wkdownload",
                                          "planted (1).txt.wkdownload~",
                                          "fresh.txt.wkdownload",
                                          "fresh.txt.wkdownload~"};
  fs::create_directories(folder);
  for (const auto& name : links) fs::create_symlink(kept, folder / name);
  std::string page =
      "<!doctype html><meta charset=utf-8><title>hosted</title>"
      "<style>a{display:block;margin:4px}</style>";
  std::map<std::string, std::string> pages;
  for (const auto& c : cases) {
    page += "<a id='" + c.id + "' href='/files/" + c.id + "'" +
            (c.attribute.empty() ? "" : " download='" + c.attribute + "'") + ">" + c.id + "</a>";
    pages[std::string(kHome) + "files/" + c.id] = c.served;
  }
  ProxyRecorder hosted(page, pages);
  setenv("http_proxy", hosted.url().c_str(), 1);
  xdriver::Display display(x.display());

  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  unsigned long xid = 0;
  std::string failure;
  std::map<std::string, std::string> seen;
  // The destinations of finished downloads, and what failed, in order.
  struct Ended {
    std::vector<std::string> saved;
    std::vector<std::string> failed;
  } ended;
  Chain chain;

  char* display_name = g_filename_display_name(folder.c_str());
  const std::string shown_folder = display_name;
  g_free(display_name);
  auto told = [&](const std::string& name) {
    char* text = g_strdup_printf(expected_text(texts::kDownloadSaved).c_str(), name.c_str(),
                                 shown_folder.c_str());
    std::string t = text;
    g_free(text);
    return t;
  };
  auto notice = [&] {
    GtkWidget* bar = named(GTK_WIDGET(window), "download-notice");
    GtkWidget* text = named(GTK_WIDGET(window), "download-notice-text");
    GtkWidget* show = named(GTK_WIDGET(window), "download-show");
    if (!bar || !GTK_IS_LABEL(text) || !show) return std::string("no notice bar");
    return std::string(gtk_widget_get_visible(bar) ? "shown" : "hidden") + " | " +
           gtk_label_get_text(GTK_LABEL(text)) + " | button " +
           (gtk_widget_get_visible(show) ? "shown" : "hidden");
  };
  auto click_link = [&](std::string id) {
    return [&, id](std::function<void()> next) {
      const std::string where =
          "const r = document.getElementById(calls).getBoundingClientRect();"
          "return JSON.stringify([r.left + r.width / 2, r.top + r.height / 2]);";
      call_js(view, where, id, [&, id, next](std::string r) {
        double cx = 0, cy = 0;
        if (sscanf(r.c_str(), "[%lf,%lf]", &cx, &cy) != 2 ||
            !click_at(display, xid, window, GTK_WIDGET(view), cx, cy))
          seen["click " + id] = "no click: " + r;
        next();
      });
    };
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    chain.steps.push_back(click_link(c.id));
    chain.steps.push_back([&, i, c](std::function<void()> next) {
      const std::string expected = "shown | " + told(c.name) + " | button shown";
      wait_until([&, i, expected] { return ended.saved.size() > i && notice() == expected; },
                 kBoundMs,
                 [&, i, c, next](bool) {
                   seen[c.id] = std::string(ended.saved.size() > i ? "saved" : "not saved") +
                                " | " + notice();
                   next();
                 });
    });
  }
  // Nothing was shown until the button is pressed; then the file manager is
  // asked to show the last file.
  chain.steps.push_back([&](std::function<void()> next) {
    seen["shown before click"] = std::to_string(file_manager.shown.size());
    GtkWidget* show = named(GTK_WIDGET(window), "download-show");
    const bool ok = show && file_manager.owned &&
                    click_at(display, xid, window, show, gtk_widget_get_width(show) / 2.0,
                             gtk_widget_get_height(show) / 2.0);
    if (!ok) seen["click show"] = "no click";
    wait_until([&] { return !file_manager.shown.empty(); }, kBoundMs,
               [&, next](bool) {
                 for (const auto& uri : file_manager.shown) seen["shown"] += uri + " ";
                 next();
               });
  });
  chain.finished = [&] { gtk_window_destroy(window); };

  shell::AppBuilder builder;
  builder.plugin(opener::init());
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    if (auto r = app::setup(app, kHome); !r) return r;
    window = first_window();
    view = view_in(window);
    // After the program's own handlers: each download is recorded once the
    // program has done with it.
    g_signal_connect(
        webkit_web_view_get_network_session(view), "download-started",
        G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* d, gpointer p) {
          g_signal_connect(d, "failed", G_CALLBACK(+[](WebKitDownload*, GError* e, gpointer p) {
                             static_cast<Ended*>(p)->failed.push_back(e->message);
                           }),
                           p);
          g_signal_connect(d, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer p) {
                             const char* dest = webkit_download_get_destination(d);
                             static_cast<Ended*>(p)->saved.push_back(dest ? dest : "");
                           }),
                           p);
        }),
        &ended);
    xid = x_window_of(window);
    wait_until(
        [&] {
          const char* uri = webkit_web_view_get_uri(view);
          return !webkit_web_view_is_loading(view) && uri && g_str_equal(uri, kHome) &&
                 gtk_widget_get_mapped(GTK_WIDGET(window));
        },
        kBoundMs, [&](bool) { chain.run(); });
    give_up_after(150, &failure, [&] { gtk_window_destroy(window); });
    return {};
  });
  auto run =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  // Stopped, not taken down: that would wait for the engine and the
  // toolkit to let go of their connections, which they keep.
  g_test_dbus_stop(test_bus);
  g_object_unref(bus);
  ASSERT_TRUE(run) << run.error().message;
  std::string so_far;
  for (const auto& [k, v] : seen) so_far += k + ": " + v + "\n";
  ASSERT_TRUE(failure.empty()) << failure << "\n" << so_far;

  for (const auto& [k, v] : seen)
    EXPECT_EQ(k.rfind("click ", 0), std::string::npos) << k << ": " << v;
  EXPECT_TRUE(ended.failed.empty()) << ended.failed.front();
  // Each told in the notice bar, saved where it says, with its own bytes.
  std::set<std::string> names;
  for (const auto& c : cases) {
    EXPECT_EQ(seen[c.id], "saved | shown | " + told(c.name) + " | button shown") << c.id;
    EXPECT_EQ(read(folder / c.name), c.bytes) << c.name;
    names.insert(c.name);
  }
  // Nothing else in the folder (the planted links as they were), nothing
  // outside it, the file they point to untouched.
  std::set<std::string> in_folder;
  for (const auto& e : fs::directory_iterator(folder)) in_folder.insert(e.path().filename());
  for (const auto& name : links) {
    names.insert(name);
    EXPECT_TRUE(fs::is_symlink(folder / name)) << name;
    std::error_code error;
    EXPECT_EQ(fs::read_symlink(folder / name, error), kept) << name;
  }
  EXPECT_EQ(in_folder, names);
  EXPECT_EQ(read(kept), "kept\n");
  for (const char* name : {"evil.txt", "climb.txt", "outside.txt", "report.txt"})
    EXPECT_FALSE(fs::exists(fs::path(home.path()) / name)) << name;
  EXPECT_FALSE(fs::exists(fs::path(home.path()).parent_path() / "climb.txt"));
  EXPECT_FALSE(fs::exists(fs::path(home.path()) / "Downloads"));

  EXPECT_EQ(seen["shown before click"], "0");
  char* last = g_filename_to_uri((folder / cases.back().name).c_str(), nullptr, nullptr);
  EXPECT_EQ(seen["shown"], std::string(last) + " ");
  g_free(last);
  // Neither a file nor its folder was opened.
  EXPECT_FALSE(fs::exists(opened)) << read(opened);
}

}  // namespace
