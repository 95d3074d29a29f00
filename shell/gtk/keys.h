#pragma once

// What the window gives the user around its web view, where the engine on
// Windows gives it by itself: the browser keys (keys.cpp), the find bar
// (find_bar.cpp) and the downloads' notices (downloads.cpp).

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace shell::gtk {

// The window's content around `view` (find bar above, notice bar below)
// with the window's keys on `window`.
GtkWidget* frame_view(GtkWindow* window, GtkWidget* view);
// The web view of a window the backend made, or null.
WebKitWebView* view_in(GtkWindow* window);

// The find bar over `view`'s find controller, and opening it.
GtkWidget* make_find_bar(WebKitWebView* view);
void open_find_bar(WebKitWebView* view);

// The bar where the window says what became of a download; downloads of
// `session` are saved in the user's Downloads folder and told there.
GtkWidget* make_notice_bar(WebKitWebView* view);
void connect_downloads(WebKitNetworkSession* session);

// Widgets of the window's own bars read right to left, as their texts do;
// and they look like the start page.
void right_to_left(GtkWidget* widget);
void style_bar(GtkWidget* bar);

}  // namespace shell::gtk
