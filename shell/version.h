#pragma once

namespace shell {

// The version of this window shell, answered to pages that ask for it.
inline constexpr const char* kShellVersion = "0.1.0";

}  // namespace shell
