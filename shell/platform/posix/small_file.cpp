#include "shell/platform/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/platform/os_error.h"

namespace shell::platform {
namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

Result<std::optional<std::string>> read_small_file(std::string_view path, std::size_t limit) {
  // Non-blocking, so that opening a FIFO with no writer returns at once;
  // what the descriptor is, fstat says before a byte is read.
  Fd file{open(std::string(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail_with(last_os_error_text());
  }
  struct stat info {};
  if (fstat(file.fd, &info) != 0) return fail_with(last_os_error_text());
  if (!S_ISREG(info.st_mode)) return fail_with("not a regular file");
  if (static_cast<unsigned long long>(info.st_size) > limit)
    return fail_with("larger than " + std::to_string(limit) + " bytes");
  // The size may change while it is read: the limit holds on what is read.
  std::string text(limit + 1, '\0');
  std::size_t used = 0;
  while (used < text.size()) {
    const ssize_t n = read(file.fd, text.data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail_with(last_os_error_text());
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > limit) return fail_with("larger than " + std::to_string(limit) + " bytes");
  text.resize(used);
  return std::optional<std::string>(std::move(text));
}

}  // namespace shell::platform
