#include "shell/platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace shell {

std::optional<std::string> web_data_folder(std::string_view base, std::string_view identifier) {
  if (base.empty() || base[0] != '/' || identifier.empty()) return std::nullopt;
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  std::string path(base);
  if (path.back() != '/') path += '/';
  path += identifier;
  return path;
}

namespace platform {

std::string_view path_separators() {
  return "/";
}

Result<std::string> full_path(std::string_view relative) {
  std::string folder(256, '\0');
  while (!getcwd(folder.data(), folder.size())) {
    if (errno != ERANGE) {
      char buffer[256] = {};
      // GNU strerror_r may return a static string instead of filling the buffer.
      return fail_with(strerror_r(errno, buffer, sizeof buffer));
    }
    folder.resize(folder.size() * 2);
  }
  folder.resize(std::strlen(folder.c_str()));
  if (folder.back() != '/') folder += '/';
  folder += relative;
  return folder;
}

std::optional<std::string> temp_folder() {
  std::string folder = "/tmp";
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (const char* value = secure_getenv(name)) {
      folder = value;
      break;
    }
  }
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return folder;
}

}  // namespace platform

}  // namespace shell
