#pragma once

// GTK 4 + WebKitGTK 6.0 backend: the event loop and the windows it keeps.
// One file per concept beside it: windows (window), web views (view),
// navigations (navigation), the bridge's transport (bridge), the local
// scheme (local_scheme), the keys (keys), the find bar (find_bar),
// downloads (downloads), permissions (permissions), notifications
// (notifications), the error page (error_page) and recovery (recovery).

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell/backend.h"

namespace shell::gtk {

class View;

class GtkBackend final : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

 protected:
  Result<void> run_loop(const Context& context) override;
  void quit_loop() override;
  Result<void> open_window(std::shared_ptr<WebviewEvents> events) override;
  void wake() override;
  WindowState read_window_state(std::string_view label) override;
  void toggle_maximized(std::string_view label) override;
  Result<void> evaluate_script(std::string_view label, const std::string& script) override;
  std::optional<std::string> folder_path(KnownFolder folder) override;

 private:
  // Reached from GLib callbacks that may outlive the backend.
  struct Alive {
    std::mutex mutex;
    GtkBackend* backend = nullptr;
  };

  static gboolean on_ready(gpointer self);
  static gboolean on_wake(gpointer alive);
  static gboolean on_icon_idle(gpointer self);
  static void on_window_destroy(GtkWidget* window, gpointer self);
  struct Open {
    GtkWindow* window;
    View* view;
  };
  GtkWindow* window(std::string_view label);
  View* view(std::string_view label);
  void choose_renderer();
  void release_renderer_choice();
  void release_painting_choice();
  WebKitNetworkSession* network_session();
  std::string rules_folder() const;

  std::shared_ptr<Alive> alive_;
  std::string identifier_;
  std::string icon_name_;
  GMainLoop* loop_ = nullptr;
  GtkApplication* application_ = nullptr;  // gives the windows the identifier
  WebKitNetworkSession* session_ = nullptr;
  bool renderer_chosen_ = false;
  bool cpu_painting_chosen_ = false;
  bool icon_installed_ = false;
  guint icon_source_ = 0;  // the pending icon job, if any
  // Touched on the loop's thread only.
  std::map<std::string, Open, std::less<>> windows_;
};

}  // namespace shell::gtk
