// The open operation on Linux: the desktop's default handler for the URL's
// scheme, through GIO, never through a shell.

#include <gio/gio.h>

#include <filesystem>

#include "opener/opener.h"

namespace opener::detail {

shell::Result<void> system_open(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "no handler could open the address";
  if (error) g_error_free(error);
  return shell::fail_with(std::move(text));
}

// Opens the folder of each file: the file manager shows where it lies.
shell::Result<void> system_reveal(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    std::filesystem::path path(p);
    std::error_code ec;
    if (!path.is_absolute() || !std::filesystem::exists(path, ec))
      return shell::fail_with("path " + p + " does not exist");
    GFile* folder = g_file_new_for_path(path.parent_path().c_str());
    char* uri = g_file_get_uri(folder);
    auto opened = system_open(uri);
    g_free(uri);
    g_object_unref(folder);
    if (!opened) return opened;
  }
  return {};
}

}  // namespace opener::detail
