#include "shell/platform/small_file.h"

#include "shell/platform/os_error.h"
#include "shell/platform/win32/text.h"

namespace shell::platform {
namespace {

struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

Result<std::optional<std::string>> read_small_file(std::string_view path, std::size_t limit) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; a pipe or a
  // device does, and GetFileType tells it from a file on a disk.
  Handle file{CreateFileW(win32::widen(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return std::optional<std::string>();
    return fail_with(win32::win32_error_text(error));
  }
  if (GetFileType(file.h) != FILE_TYPE_DISK) return fail_with("not a regular file");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.h, &info)) return fail_with(last_os_error_text());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail_with("not a regular file");
  const unsigned long long size =
      (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > limit) return fail_with("larger than " + std::to_string(limit) + " bytes");
  std::string text(limit + 1, '\0');
  std::size_t used = 0;
  while (used < text.size()) {
    DWORD n = 0;
    if (!ReadFile(file.h, text.data() + used, static_cast<DWORD>(text.size() - used), &n, nullptr))
      return fail_with(last_os_error_text());
    if (n == 0) break;
    used += n;
  }
  if (used > limit) return fail_with("larger than " + std::to_string(limit) + " bytes");
  text.resize(used);
  return std::optional<std::string>(std::move(text));
}

}  // namespace shell::platform
