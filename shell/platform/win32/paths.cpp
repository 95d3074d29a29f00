#include "shell/platform/paths.h"

namespace shell {
namespace {

bool separator(char c, bool verbatim) {
  // A verbatim path (\\?\...) takes "/" as a character of a name.
  return c == '\\' || (!verbatim && c == '/');
}

// The end of the next name from `at`: the first separator or the end.
std::size_t name_end(std::string_view path, std::size_t at, bool verbatim) {
  while (at < path.size() && !separator(path[at], verbatim)) ++at;
  return at;
}

// The length of the root of an absolute path, separator included where the
// root is a drive's; nothing for a path that is not absolute.
std::optional<std::size_t> root_length(std::string_view path, bool verbatim) {
  // C:\ and, in the verbatim form, \\?\C:\.
  if (path.size() >= 3 && path[1] == ':' && separator(path[2], verbatim)) return 3;
  // \\server\share, and \\?\UNC\server\share: both names are needed.
  auto unc = [&](std::size_t at) -> std::optional<std::size_t> {
    const std::size_t server = name_end(path, at, verbatim);
    if (server == at || server >= path.size()) return std::nullopt;
    const std::size_t share = name_end(path, server + 1, verbatim);
    if (share == server + 1) return std::nullopt;
    return share;
  };
  if (!verbatim) {
    if (path.size() > 2 && separator(path[0], false) && separator(path[1], false) &&
        path[2] != '?' && path[2] != '.')
      return unc(2);
    return std::nullopt;
  }
  std::string_view rest = path.substr(4);
  if (rest.size() >= 3 && rest[1] == ':' && rest[2] == '\\') return 4 + 3;
  if (rest.size() > 4 && rest.substr(0, 4) == "UNC\\") return unc(8);
  // Any other verbatim root (a volume by its GUID): its first name and separator.
  const std::size_t first = name_end(path, 4, true);
  if (first == 4 || first >= path.size()) return std::nullopt;
  return first + 1;
}

}  // namespace

std::optional<std::string> web_data_folder(std::string_view base, std::string_view identifier) {
  const bool verbatim = base.substr(0, 4) == "\\\\?\\";
  const auto root = root_length(base, verbatim);
  if (!root || identifier.empty()) return std::nullopt;
  // The root keeps its separator, whichever it is.
  while (base.size() > *root && separator(base.back(), verbatim)) base.remove_suffix(1);
  std::string path(base);
  if (!separator(path.back(), verbatim)) path += '\\';
  path += identifier;
  return path;
}

namespace platform {

std::string_view path_separators() {
  return "/\\";
}

}  // namespace platform

}  // namespace shell
