#pragma once

#include "shell/context.h"

namespace config {

// The embedded asset table: the frontend folder, compressed at build time.
shell::AssetTable embedded_assets();

}  // namespace config
