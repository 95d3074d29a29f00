#pragma once

// The program's own page in the view, in place of the engine's line of
// text, for a load of the application that failed; the page itself is the
// shared one (shell/own_page.h).

#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "shell/own_page.h"

namespace shell::gtk {

// What a failed load's error is, or nothing when it is not a failure of
// the network to show: a cancelled or interrupted load, a refusal of the
// window's own rules, an address the engine cannot show.
std::optional<PageFailure> network_failure(const GError* error);

class View;

// Shows the page in `view` for the failed `uri`, which stays the view's
// address; the view's state learns that its next document is the
// program's own, and when it tries again.
void show_error_page(View& view, PageFailure kind, const std::string& detail,
                     const std::string& uri);

}  // namespace shell::gtk
