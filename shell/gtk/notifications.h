#pragma once

// A page's notifications, once the user has allowed its site, shown by the
// desktop's notification service.

#include <webkit/webkit.h>

#include "shell/gtk/view.h"

namespace shell::gtk {

Part<Notifications> make_notifications(View& view);
// The engine's notification: true when answered here (shown or closed).
bool show_notification(View& view, WebKitNotification* notification);

}  // namespace shell::gtk
