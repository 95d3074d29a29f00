#pragma once

// The look of the window's own bars (find, downloads) and dialogs: right
// to left, as their texts read, and in the start page's colours.

#include <gtk/gtk.h>

namespace shell::gtk {

void right_to_left(GtkWidget* widget);
void style_bar(GtkWidget* bar);

}  // namespace shell::gtk
