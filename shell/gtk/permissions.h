#pragma once

// Permission requests of a web view put to the user, one at a time, in a
// small dialog of its window; answers are remembered in the web data folder.

#include <webkit/webkit.h>

namespace shell::gtk {

// Connects the view's permission requests to the user's answers. With the
// session's data folder the answers are kept there, else for this run only.
void connect_permissions(WebKitWebView* view, WebKitNetworkSession* session);

// Whether the user has allowed the view's current site to notify.
bool notifications_allowed(WebKitWebView* view);

// Shows the view's allowed notifications on the desktop.
void connect_notifications(WebKitWebView* view);

}  // namespace shell::gtk
