#pragma once

// The bridge's transport on WebKit: a relay in an isolated world of the
// top document posts each call to a script message handler, whose reply
// the engine ties to the document that posted it.

#include <webkit/webkit.h>

#include <string_view>

namespace shell::gtk {

class View;

std::string_view relay_script();
const char* bridge_world();
// The handler of the relay's messages on `content`, for `view`.
void connect_bridge(WebKitUserContentManager* content, View& view);

}  // namespace shell::gtk
