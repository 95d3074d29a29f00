#pragma once

// The name a download is saved under: what the page suggests, made a plain
// file name of the Downloads folder, and numbered when the name is taken.

#include <string>
#include <string_view>

namespace shell::download_name {

// One name component, valid UTF-8, with no control or direction-changing
// characters, none that Windows refuses in a name, no leading or trailing
// dots or spaces, no reserved device name and at most kMaxBytes bytes (the
// extension kept); "download" when nothing is left.
std::string safe(std::string_view suggested);

// The name tried at `attempt` (0: `name` itself), as "name (1).ext".
std::string numbered(std::string_view name, unsigned attempt);

// Room below the file systems' 255 bytes for the number.
constexpr std::size_t kMaxBytes = 200;
// Tries before a download gives up finding a free name.
constexpr unsigned kMaxAttempts = 1000;

}  // namespace shell::download_name
