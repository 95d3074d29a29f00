/*
 * Extends the default display's icon theme with the program's embedded resources, then checks it
 * for the identifier.
 */
#include "shell/gtk/icon_resource.h"

#include <gtk/gtk.h>

namespace shell::gtk_icons {

std::optional<std::string> register_app_icon(const std::string& identifier) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
  gtk_icon_theme_add_resource_path(theme, "/velmora/icons");
  // An icon of that name installed on the system passes too.
  if (!gtk_icon_theme_has_icon(theme, identifier.c_str())) return std::nullopt;
  return identifier;
}

}  // namespace shell::gtk_icons
