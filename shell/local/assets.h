#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/context.h"

namespace shell::local {

// The decompressed bytes of the asset `key`, in a buffer of the caller's
// own; nothing when the key is absent or its stream does not decompress.
std::optional<std::vector<std::uint8_t>> lookup_asset(const AssetTable& table,
                                                      std::string_view key);

}  // namespace shell::local
