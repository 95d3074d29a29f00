// The open operation on Linux: the desktop's default handler for the URL's
// scheme, through GIO, never through a shell.

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>

#include "opener/opener.h"

namespace opener::detail {
namespace {

constexpr const char* kFileManager = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// Long enough for the bus to start a file manager that is not running yet.
constexpr int kShowTimeoutMs = 5000;

// A startup notification id of our own, unique to this request; with no
// timestamp of the user's action to give, it carries none.
std::string startup_id() {
  static std::atomic<unsigned> serial{0};
  return "velmora-workbay-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

// Asks the desktop's file manager to show the files selected in their
// folders. A connection of our own, closed after the call: the shared one
// would end the program if the bus went away.
shell::Result<void> show_items(const std::vector<std::string>& uris) {
  GError* error = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GDBusConnection* bus =
      address
          ? g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error)
          : nullptr;
  g_free(address);
  if (!bus) {
    std::string text = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    return shell::fail_with(std::move(text));
  }
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
  for (const auto& u : uris) g_variant_builder_add(&list, "s", u.c_str());
  const std::string id = startup_id();
  GVariant* reply =
      g_dbus_connection_call_sync(bus, kFileManager, kFileManagerPath, kFileManager, "ShowItems",
                                  g_variant_new("(ass)", &list, id.c_str()), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kShowTimeoutMs, nullptr, &error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) {
    std::string text = error->message;
    g_error_free(error);
    return shell::fail_with(std::move(text));
  }
  g_variant_unref(reply);
  return {};
}

std::string file_uri(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  return text;
}

}  // namespace

shell::Result<void> system_open(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "no handler could open the address";
  if (error) g_error_free(error);
  return shell::fail_with(std::move(text));
}

// The file manager shows each file selected in its folder; where none
// answers, each folder opens in whatever opens folders.
shell::Result<void> system_reveal(const std::vector<std::string>& paths) {
  std::vector<std::string> uris;
  std::set<std::string> folders;
  for (const auto& p : paths) {
    std::filesystem::path path(p);
    std::error_code ec;
    if (!path.is_absolute() || !std::filesystem::exists(path, ec))
      return shell::fail_with("path " + p + " does not exist");
    uris.push_back(file_uri(p));
    folders.insert(path.parent_path().string());
  }
  if (uris.empty() || show_items(uris)) return {};
  for (const auto& folder : folders)
    if (auto opened = system_open(file_uri(folder)); !opened) return opened;
  return {};
}

}  // namespace opener::detail
