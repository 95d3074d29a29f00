#include "shell/platform/languages.h"

#include <unistd.h>

#include <cstdlib>

#include "shell/platform/small_file.h"

namespace shell::platform {
namespace {

constexpr std::size_t kCatalogueLimit = 1 << 20;

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The folder of the running executable, with its trailing slash.
std::string executable_folder() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

std::vector<std::string> user_languages() {
  std::string locale = variable("LC_ALL");
  if (locale.empty()) locale = variable("LC_MESSAGES");
  if (locale.empty()) locale = variable("LANG");
  if (locale.empty()) locale = "C";
  std::vector<std::string> out;
  // gettext reads LANGUAGE only when the locale is not the C locale.
  if (locale != "C" && locale != "POSIX") {
    const std::string list = variable("LANGUAGE");
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t end = std::min(list.find(':', start), list.size());
      if (end > start) out.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  out.push_back(locale);
  return out;
}

std::optional<std::string> catalogue(std::string_view name) {
  const std::string folder = executable_folder();
  if (folder.empty()) return std::nullopt;
  // Installed in a bin folder, the catalogues are in its sibling share/;
  // anywhere else (a build tree), in share/ beside the executable. One
  // place, so that no other program's folder is looked in.
  const bool installed = folder.size() >= 5 && folder.compare(folder.size() - 5, 5, "/bin/") == 0;
  std::string path = folder;
  path.append(installed ? "../share/locale/" : "share/locale/")
      .append(name)
      .append("/LC_MESSAGES/" VELMORA_TEXT_DOMAIN ".mo");
  auto bytes = read_small_file(path, kCatalogueLimit);
  if (!bytes || !*bytes) return std::nullopt;
  return std::move(**bytes);
}

}  // namespace shell::platform
