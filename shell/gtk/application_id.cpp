#include "shell/gtk/application_id.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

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
  // g_application_run has shut it down already.
  if (app) g_object_unref(app);
}

void remove_sandbox_folders() {
  namespace fs = std::filesystem;
  const fs::path base = fs::path(g_get_user_runtime_dir()) / ".flatpak";
  const std::string ours = "webkit-" + std::to_string(getpid()) + "-";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(base, error)) {
    if (!entry.path().filename().string().starts_with(ours)) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
  // Only when empty: another sandboxed program's folders stay.
  fs::remove(base, error);
}

}  // namespace shell::gtk_app
