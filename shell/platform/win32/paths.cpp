#include "shell/platform/paths.h"

#include <algorithm>

#include "shell/platform/win32/text.h"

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
  const bool verbatim = base.substr(0, 4) == R"(\\?\)";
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

namespace {

constexpr std::string_view separators = "/\\";

// The system's message, without the ".\r\n" it ends with.
std::string message_of(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || !buffer) return "Unknown error code";
  std::wstring_view text(buffer, n);
  if (text.ends_with(L".\r\n")) text.remove_suffix(3);
  std::string out = win32::narrow(text);
  LocalFree(buffer);
  return out;
}

// The system's answer for a path, growing the buffer until it fits.
template <class Call>
std::optional<std::wstring> ask(Call call) {
  std::wstring buffer(1024, L'\0');
  for (;;) {
    const DWORD n = call(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n);
  }
}

}  // namespace

std::string_view path_separators() {
  return separators;
}

Result<std::string> full_path(std::string_view relative) {
  // "\\x" names a server; a run of separators before a relative part means
  // the root of the current drive, so only the last of them is passed on.
  const bool server_only = relative.size() > 2 && relative[1] == relative[0] &&
                           separators.find(relative[2]) == std::string_view::npos;
  if (!relative.empty() && separators.find(relative[0]) != std::string_view::npos && !server_only)
    relative.remove_prefix(std::min(relative.size(), relative.find_first_not_of(separators)) - 1);
  const std::wstring wide = win32::widen(relative);
  SetLastError(0);
  auto full = ask([&wide](DWORD size, wchar_t* out) {
    return GetFullPathNameW(wide.c_str(), size, out, nullptr);
  });
  if (!full) {
    // An empty name (a path that starts with a NUL) may fail without a
    // code; it then reads as no path at all, as it always has.
    if (const DWORD code = GetLastError()) return fail_with(message_of(code));
    return std::string();
  }
  return win32::narrow(*full);
}

std::optional<std::string> temp_folder() {
  // The folder comes with a separator at its end.
  auto folder = ask([](DWORD size, wchar_t* out) { return GetTempPathW(size, out); });
  if (!folder) return std::nullopt;
  const DWORD attributes = GetFileAttributesW(folder->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  return win32::narrow(*folder);
}

}  // namespace platform

}  // namespace shell
