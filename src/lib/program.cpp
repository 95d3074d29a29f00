#include "config/context.h"
#include "src/lib/startup.h"

namespace app {

void startup() {
  startup(config::create_context, shell::make_platform_backend);
}

}  // namespace app
