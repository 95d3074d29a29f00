#pragma once

// Reading a small file of the program's own (settings, remembered answers)
// so that whatever sits at its path cannot stall or swell the program: a
// FIFO, a device, a folder or a file past the limit is refused with its
// reason instead of being read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell::platform {

// The file's bytes; nothing when there is no file at `path`; an error naming
// why it was not read (not a regular file, larger than `limit`, or the
// system's error).
Result<std::optional<std::string>> read_small_file(std::string_view path, std::size_t limit);

}  // namespace shell::platform
