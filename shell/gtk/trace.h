#pragma once

// Marks of the start-up's steps, with the time each was reached, for the
// start-up bench; written only when the debug log is asked for.

namespace shell::gtk {

void trace(const char* step);

}  // namespace shell::gtk
