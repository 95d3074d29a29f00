#include "shell/platform/pointer.h"

#include <windows.h>

namespace shell::platform {

// In physical pixels: the process is per-monitor aware from its start.
std::optional<ScreenPoint> cursor_position() {
  POINT at{};
  if (!GetCursorPos(&at)) return std::nullopt;
  return ScreenPoint{at.x, at.y};
}

}  // namespace shell::platform
