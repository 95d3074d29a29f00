// Showing files in their folders: a file manager of the test's own on a
// private session bus records what it is asked to show, and a folder
// handler registered in a home of the test's own records the folders the
// desktop is asked to open where no file manager shows them.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "opener/opener.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kInterface = R"xml(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface></node>)xml";

// How the test's file manager answers.
enum class Answer { none, shows, fails, hangs };

struct FileManager {
  Answer answer = Answer::none;
  std::vector<std::string> shown;
  std::string startup_id;
  GDBusMethodInvocation* held = nullptr;  // a call it never answered
  bool owned = false;
};

void on_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* args,
             GDBusMethodInvocation* call, gpointer p) {
  auto* fm = static_cast<FileManager*>(p);
  GVariantIter* uris = nullptr;
  const char* id = nullptr;
  g_variant_get(args, "(as&s)", &uris, &id);
  fm->startup_id = id;
  const char* uri = nullptr;
  while (g_variant_iter_next(uris, "&s", &uri)) fm->shown.emplace_back(uri);
  g_variant_iter_free(uris);
  switch (fm->answer) {
    case Answer::shows:
      g_dbus_method_invocation_return_value(call, nullptr);
      break;
    case Answer::fails:
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.Failed",
                                                 "cannot show");
      break;
    default:
      fm->held = call;
      break;
  }
}

// Runs the loop until `done` holds or `ms` pass.
bool run_until(const std::function<bool()>& done, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < until) {
    // Wakes the loop to look again when nothing else does.
    g_timeout_add(
        20, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(nullptr, TRUE);
  }
  return done();
}

std::vector<std::string> lines(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  std::sort(out.begin(), out.end());
  return out;
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

TEST(RevealItemInDir, TheFileManagerShowsTheFilesElseTheirFoldersOpen) {
  // A home of the test's own, before GIO reads any of it.
  char* tmp = g_dir_make_tmp("velmora-reveal-XXXXXX", nullptr);
  ASSERT_TRUE(tmp);
  const fs::path home = tmp;
  g_free(tmp);
  // Gone at every end of the test, an early one too.
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> remove_home(
      &home, [](const fs::path* h) {
        std::error_code ec;
        fs::remove_all(*h, ec);
      });
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_DIRS", (home / "data").c_str(), 1);
  const fs::path opened = home / "opened.txt";
  const fs::path script = home / "opened.sh";
  write(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  write(home / "data/applications/velmora-folders.desktop",
        "[Desktop Entry]\nType=Application\nName=Folders\nExec=" + script.string() +
            " %u\nMimeType=inode/directory;\nNoDisplay=true\n");
  write(home / "config/mimeapps.list",
        "[Default Applications]\ninode/directory=velmora-folders.desktop\n");

  // Spaces, non-ASCII letters and the characters a URI gives a meaning.
  const fs::path odd = home / "Mes fichiers \u00fc";
  const fs::path plain = home / "plain";
  const std::vector<std::string> paths = {(odd / "Rapport d'\u00e9t\u00e9 #1 %.txt").string(),
                                          (plain / "b.txt").string(), (odd / "c.txt").string()};
  for (const auto& p : paths) write(p, "x");
  const std::string base = "file://" + home.string();
  const std::vector<std::string> uris = {
      base + "/Mes%20fichiers%20%C3%BC/Rapport%20d'%C3%A9t%C3%A9%20%231%20%25.txt",
      base + "/plain/b.txt", base + "/Mes%20fichiers%20%C3%BC/c.txt"};
  // The handler is given each folder as its path.
  const std::vector<std::string> folders = {odd.string(), plain.string()};

  // The private bus, stopped at every end of the test.
  const std::unique_ptr<GTestDBus, void (*)(GTestDBus*)> bus(g_test_dbus_new(G_TEST_DBUS_NONE),
                                                             [](GTestDBus* b) {
                                                               g_test_dbus_down(b);
                                                               g_object_unref(b);
                                                             });
  g_test_dbus_up(bus.get());
  const std::string address = g_test_dbus_get_bus_address(bus.get());

  struct Case {
    const char* name;
    Answer answer;
    bool no_bus;
    bool folders_open;
  };
  // No owner first: a later case's name has gone with its connection.
  const Case cases[] = {
      {"no file manager", Answer::none, false, true},
      {"file manager shows", Answer::shows, false, false},
      {"file manager fails", Answer::fails, false, true},
      {"no session bus", Answer::none, true, true},
      {"file manager never answers", Answer::hangs, false, true},
  };
  std::vector<std::string> expected_opened;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("DBUS_SESSION_BUS_ADDRESS",
           c.no_bus ? ("unix:path=" + (home / "no-bus").string()).c_str() : address.c_str(), 1);
    FileManager fm;
    fm.answer = c.answer;
    GDBusConnection* own = nullptr;
    if (c.answer != Answer::none) {
      own = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      ASSERT_TRUE(own);
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
      g_dbus_connection_register_object(own, "/org/freedesktop/FileManager1", node->interfaces[0],
                                        &vtable, &fm, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      g_bus_own_name_on_connection(
          own, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const char*, gpointer p) {
            static_cast<FileManager*>(p)->owned = true;
          },
          nullptr, &fm, nullptr);
      ASSERT_TRUE(run_until([&] { return fm.owned; }, 10000));
    }
    // The call waits for its answer: off the loop the file manager runs on.
    bool finished = false;
    shell::Result<void> result;
    std::thread call([&] {
      result = opener::detail::system_reveal(paths);
      g_main_context_invoke(
          nullptr, [](gpointer p) { return *static_cast<bool*>(p) = true, G_SOURCE_REMOVE; },
          &finished);
    });
    const bool returned = run_until([&] { return finished; }, 20000);
    call.join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(result) << result.error().message;
    if (c.answer == Answer::none) {
      EXPECT_TRUE(fm.shown.empty());
    } else {
      EXPECT_EQ(fm.shown, uris);
      EXPECT_EQ(fm.startup_id.rfind("velmora-workbay-", 0), 0u) << fm.startup_id;
    }
    if (c.folders_open)
      expected_opened.insert(expected_opened.end(), folders.begin(), folders.end());
    std::sort(expected_opened.begin(), expected_opened.end());
    // Each handler started writes its line; the last case opens folders, so
    // a stray opening before it is seen too.
    EXPECT_TRUE(run_until([&] { return lines(opened).size() >= expected_opened.size(); }, 10000));
    EXPECT_EQ(lines(opened), expected_opened);
    if (fm.held)
      g_dbus_method_invocation_return_dbus_error(fm.held, "org.freedesktop.DBus.Error.Failed",
                                                 "too late");
    if (own) {
      g_dbus_connection_close_sync(own, nullptr, nullptr);
      g_object_unref(own);
    }
  }

  // A path that is not there is refused before anything is asked.
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  auto missing = opener::detail::system_reveal({(home / "gone.txt").string()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "path " + (home / "gone.txt").string() + " does not exist");
}

}  // namespace
