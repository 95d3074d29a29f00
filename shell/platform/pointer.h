#pragma once

// Where the pointer is, where the platform tells it.

#include <cstdint>
#include <optional>

namespace shell::platform {

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// The pointer's position on the screen, in physical pixels from the top
// left of the primary monitor; nothing where the platform does not tell it
// (a Wayland session, or a desktop that is not taking input).
std::optional<ScreenPoint> cursor_position();

}  // namespace shell::platform
