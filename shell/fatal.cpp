#include "shell/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace shell {

void fatal(std::string_view message) {
  fatal(message, nullptr);
}

void fatal(std::string_view message, void (*tell)(std::string_view)) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::fflush(stdout);
  if (tell) tell(message);
  // No destructors: other threads (the engine's, the task pool) may still run.
  std::_Exit(kFailureExitStatus);
}

}  // namespace shell
