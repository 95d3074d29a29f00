#pragma once

// The navigation policy as a WebKit content rule list, so that a top-level
// document the policy refuses is stopped before its request leaves. Plain
// C++: no engine type, so tests read the list the backend compiles.

#include <string>
#include <string_view>

#include "shell/navigation_table.h"

namespace shell::gtk {

// A rule list (JSON) for top-level documents that blocks exactly what
// stays_in_window(table, url) refuses, for any address in its serialized
// form, and every address of the origin `kept_out` ("scheme://host", with
// no port; empty: none), which a
// window never shows although its policy keeps it. Filters match
// case-sensitively, as the table's comparison does.
std::string top_level_rules(const NavigationTable& table, std::string_view kept_out = {});

}  // namespace shell::gtk
