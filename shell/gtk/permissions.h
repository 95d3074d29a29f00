#pragma once

// Permission requests of a web view put to the user, one at a time, in a
// small dialog of its window; answers are remembered in the web data folder.

#include <webkit/webkit.h>

#include "shell/gtk/view.h"

namespace shell::gtk {

// The view's part. With the session's data folder the answers are kept
// there, else for this run only.
Part<Permissions> make_permissions(View& view, WebKitNetworkSession* session);

// The engine's requests and queries: true when answered here.
bool permission_requested(View& view, WebKitPermissionRequest* request);
bool permission_queried(View& view, WebKitPermissionStateQuery* query);
// The view's document is gone: its requests are refused.
void permissions_document_gone(View& view);
// The context menu's entry that forgets every answer.
void add_permission_items(View& view, WebKitContextMenu* menu);

// Whether the user has allowed the view's current site to notify.
bool notifications_allowed(View& view);

}  // namespace shell::gtk
