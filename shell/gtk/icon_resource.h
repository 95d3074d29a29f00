#pragma once

#include <optional>
#include <string>

namespace shell::gtk_icons {

// Makes the application icon, embedded in the program, part of the icon
// theme under the identifier's name (GTK 4 takes window icons by name).
// The name, or nothing when the theme cannot find it.
std::optional<std::string> register_app_icon(const std::string& identifier);

}  // namespace shell::gtk_icons
