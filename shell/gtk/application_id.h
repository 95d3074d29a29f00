#pragma once

#include <gtk/gtk.h>

#include <string>

namespace shell::gtk_app {

// Before GTK opens the display: the program name becomes the identifier, and
// GTK gives every X11 window that name as its class (both WM_CLASS fields),
// so a desktop matches the windows to the entry of the same name.
void set_program_name(const std::string& identifier);

// After GTK is up: a registered GtkApplication with the identifier as its
// id, not unique, so every launch still opens a window of its own. Windows
// join it with gtk_window_set_application. Null when it cannot be
// registered; the windows then simply belong to no application.
GtkApplication* register_application(const std::string& identifier);

// Once the loop (g_application_run, which shuts the application down) has
// ended and the windows are gone: drops it.
void release_application(GtkApplication* app);

// WebKit's sandbox makes, for each process it starts in it, an instance
// folder named for this process ("<runtime folder>/.flatpak/webkit-<pid>-<n>",
// holding bwrapinfo.json) and never removes it. Once the program's windows
// are gone, its own go; so does ".flatpak" if that leaves it empty.
void remove_sandbox_folders();

}  // namespace shell::gtk_app
