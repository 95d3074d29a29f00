#pragma once

// Downloads: saved in the user's Downloads folder, and told in the notice
// bar of the window whose page started them.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace shell::gtk {

class View;

GtkWidget* make_notice_bar(View& view);
void connect_downloads(WebKitNetworkSession* session);

}  // namespace shell::gtk
