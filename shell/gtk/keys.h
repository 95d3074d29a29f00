#pragma once

// The keys the Windows engine answers by itself: reload, back and forward,
// zoom, find and print, given to the window around a web view for the keys
// its page leaves.

#include <gtk/gtk.h>

namespace shell::gtk {

class View;

void add_keys(GtkWindow* window, View& view);

}  // namespace shell::gtk
