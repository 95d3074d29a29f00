#include "shell/gtk/trace.h"

#include <glib.h>

namespace shell::gtk {

// CLOCK_MONOTONIC, as the bench reads it; in the program's debug domain.
void trace(const char* step) {
  if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, "velmora-workbay")) return;
  g_log_structured("velmora-workbay", G_LOG_LEVEL_DEBUG, "MESSAGE",
                   "start-up: %s at %" G_GINT64_FORMAT " us", step, g_get_monotonic_time());
}

}  // namespace shell::gtk
