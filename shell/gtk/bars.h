#pragma once

// The look of the window's own bars (find, downloads) and dialogs: in the
// direction their texts read, and in the start page's colours.

#include <gtk/gtk.h>

namespace shell::gtk {

// The widget and everything in it, in the direction of the user's language.
void follow_language(GtkWidget* widget);
void style_bar(GtkWidget* bar);

}  // namespace shell::gtk
