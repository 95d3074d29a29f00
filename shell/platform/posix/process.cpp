#include "shell/platform/process.h"

namespace shell::platform {

// Nothing here depends on the order: the toolkit scales by itself.
std::string prepare_process() {
  return "nothing to prepare";
}

}  // namespace shell::platform
