#include "shell/platform/process.h"

namespace shell::platform {

// Nothing here depends on the order: the toolkit scales by itself.
std::string prepare_process() {
  return "nothing to prepare";
}

void tell_failure(std::string_view, std::string_view) {}

}  // namespace shell::platform
