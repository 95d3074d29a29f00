#include "shell/gtk/application_id.h"

namespace shell::gtk_app {

void set_program_name(const std::string& identifier) {
  g_set_prgname(identifier.c_str());
}

GtkApplication* register_application(const std::string& identifier) {
  if (!g_application_id_is_valid(identifier.c_str())) return nullptr;
  GtkApplication* app = gtk_application_new(identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  // Without a session bus it still registers, locally.
  if (!g_application_register(G_APPLICATION(app), nullptr, nullptr)) {
    g_object_unref(app);
    return nullptr;
  }
  return app;
}

void release_application(GtkApplication* app) {
  if (!app) return;
  // What g_application_run does once its loop ends: GTK's shutdown lets go
  // of the reference its startup took, so the application, its names on
  // the bus and the bus itself go with our last reference.
  if (!g_application_get_is_remote(G_APPLICATION(app))) g_signal_emit_by_name(app, "shutdown");
  g_object_unref(app);
}

}  // namespace shell::gtk_app
