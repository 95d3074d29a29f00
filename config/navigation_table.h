#pragma once

#include "shell/navigation_table.h"

namespace config {

// The program's navigation policy: the engine's and the shell's own schemes
// stay in the window, web, mail and telephone addresses elsewhere go to the
// system, and the application's two hosts are kept.
const shell::NavigationTable& navigation_table();

}  // namespace config
