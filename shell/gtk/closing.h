#pragma once

// Closing the window the way a browser closes a tab: the page's
// `beforeunload` runs first, and the engine's own question may keep the
// window and its page.

#include <gtk/gtk.h>

namespace shell::gtk {

class View;

// The window's close requests (its close button, the window manager's,
// gtk_window_close) ask `view`'s page before the window goes.
void close_through_page(GtkWindow* window, View& view);

}  // namespace shell::gtk
