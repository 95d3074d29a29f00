#pragma once

// The local origin on WebKit: a scheme of our own, secure and CORS-enabled,
// answered from the embedded asset table by the view's shared handler.

namespace shell::gtk {

// Registered once, before the first web view.
void register_local_scheme();

}  // namespace shell::gtk
