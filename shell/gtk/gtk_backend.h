#pragma once

// GTK 4 + WebKitGTK 6.0 backend: the event loop and the glue between the
// engine's signals and the shared decisions. One file per concept: the loop
// (gtk_backend.cpp), windows (window.cpp), web views (webview.cpp), the
// local scheme (local_scheme.cpp) and the bridge's transport (bridge.cpp).

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell/backend.h"

namespace shell::gtk {

// The shared decisions of the web view `view`, or null.
WebviewEvents* events_of(WebKitWebView* view);

// Web views: made with the window's scripts and every signal connected;
// the view owns `events` from then on.
GtkWidget* make_webview(WebKitNetworkSession* session, std::shared_ptr<WebviewEvents> events);
// Loads `address` once the view's top-level rules are in place; they are
// compiled into `rules_folder`.
void load(WebKitWebView* view, const std::string& rules_folder, const std::string& address);

// The local scheme: registered once, before the first web view.
void register_local_scheme();

// The bridge's transport: its relay script, and the handler of its messages
// on `content` for `view`.
std::string_view relay_script();
const char* bridge_world();
void connect_bridge(WebKitUserContentManager* content, WebKitWebView* view);

// Windows: the top-level window around one web view.
GtkWindow* make_window(const WindowAttributes& attrs, GtkWidget* view);
WindowState read_state(GtkWindow* window);

class GtkBackend final : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

 protected:
  Result<void> run_loop(const Context& context) override;
  void quit_loop() override;
  Result<void> open_window(std::shared_ptr<WebviewEvents> events) override;
  void wake() override;
  bool on_loop_thread() const override;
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
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  GtkWindow* window(std::string_view label);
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
  std::map<std::string, GtkWindow*, std::less<>> windows_;
};

}  // namespace shell::gtk
