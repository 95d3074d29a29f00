#pragma once

// Top-level windows: one web view each, framed by the window's own bars,
// sized as asked, with the window's keys; and what pages may read of them.

#include <gtk/gtk.h>

#include "shell/backend.h"

namespace shell::gtk {

class View;

GtkWindow* make_window(View& view);
WindowState read_state(GtkWindow* window);

}  // namespace shell::gtk
