#include "shell/platform/paths.h"

#include <algorithm>

#include "shell/platform/win32/text.h"

namespace shell {

std::optional<std::string> web_data_folder(std::string_view base, std::string_view identifier) {
  constexpr std::string_view separators = "\\/";
  const bool absolute =
      base.size() >= 3 && base[1] == ':' && separators.find(base[2]) != std::string_view::npos;
  if (!absolute || identifier.empty()) return std::nullopt;
  // A drive's root keeps its separator, whichever it is.
  while (base.size() > 3 && separators.find(base.back()) != std::string_view::npos)
    base.remove_suffix(1);
  std::string path(base);
  if (separators.find(path.back()) == std::string_view::npos) path += '\\';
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
