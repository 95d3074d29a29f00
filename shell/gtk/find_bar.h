#pragma once

// The find bar over a web view's find controller.

#include <gtk/gtk.h>

namespace shell::gtk {

class View;

GtkWidget* make_find_bar(View& view);
void open_find_bar(View& view);

}  // namespace shell::gtk
