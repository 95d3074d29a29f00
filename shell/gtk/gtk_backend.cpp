#include "shell/gtk/gtk_backend.h"

#include <vector>

#include "shell/app.h"
#include "shell/gtk/application_id.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/icon_resource.h"
#include "shell/gtk/local_scheme.h"
#include "shell/gtk/navigation.h"
#include "shell/gtk/renderer_choice.h"
#include "shell/gtk/trace.h"
#include "shell/gtk/view.h"
#include "shell/gtk/window.h"
#include "shell/i18n.h"
#include "shell/log.h"

namespace shell::gtk {
namespace {

constexpr const char* kLogDomain = "velmora-workbay";

// Debug level on purpose: GLib shows it only when G_MESSAGES_DEBUG asks.
void glib_sink(log::Level level, std::string_view text) {
  const char* prefix = level == log::Level::warning ? "warning: " : "";
  g_log_structured(kLogDomain, G_LOG_LEVEL_DEBUG, "MESSAGE", "%s%.*s", prefix,
                   static_cast<int>(text.size()), text.data());
}

}  // namespace

GtkBackend::GtkBackend() : alive_(std::make_shared<Alive>()) {
  alive_->backend = this;
}

GtkBackend::~GtkBackend() {
  {
    std::lock_guard lock(alive_->mutex);
    alive_->backend = nullptr;
  }
  if (icon_source_) g_source_remove(icon_source_);
  // Windows the loop left open (a set-up that failed after making one).
  std::vector<GtkWindow*> left;
  for (const auto& kv : windows_) left.push_back(kv.second.window);
  for (GtkWindow* w : left) gtk_window_destroy(w);
  windows_.clear();
  if (session_) g_object_unref(session_);
  if (loop_) g_main_loop_unref(loop_);
  gtk_app::release_application(application_);
  gtk_app::remove_sandbox_folders();
}

Result<void> GtkBackend::run_loop(const Context& context) {
  identifier_ = context.config.identifier;
  choose_renderer();
  gtk_app::set_program_name(identifier_);
  // What notifications say; GLib takes it once per process.
  static const bool named = (g_set_application_name(context.config.product_name.c_str()), true);
  (void)named;
  if (!gtk_init_check())
    return fail_with("GTK could not be initialised: no display could be opened");
  trace("display open");
  application_ = gtk_app::register_application(identifier_);
  trace("application registered");
  log::set_sink(glib_sink);
  // The window's own texts are in the language the program chose, which
  // may not be the locale GTK took its direction from.
  gtk_widget_set_default_direction(i18n::right_to_left() ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  register_local_scheme();
  if (application_) {
    // GIO's own loop for a registered application: ready once it activates,
    // and it shuts the application down and leaves the bus as GIO expects
    // once quit_loop ends it. Held, so that the windows coming and going do
    // not end it first.
    g_signal_connect(application_, "activate",
                     G_CALLBACK(+[](GApplication*, gpointer self) { on_ready(self); }), this);
    g_application_hold(G_APPLICATION(application_));
    g_application_run(G_APPLICATION(application_), 0, nullptr);
    return {};
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, on_ready, this, nullptr);
  loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
  return {};
}

// Called from inside the running loop, so a quit it asks for holds.
gboolean GtkBackend::on_ready(gpointer self) {
  trace("loop running");
  static_cast<GtkBackend*>(self)->loop_ready();
  return G_SOURCE_REMOVE;
}

void GtkBackend::quit_loop() {
  if (application_) g_application_quit(G_APPLICATION(application_));
  if (loop_) g_main_loop_quit(loop_);
}

// A source of the loop's: the jobs run on the window thread, never in the
// caller's, even when no loop owns the context.
void GtkBackend::wake() {
  auto* alive = new std::shared_ptr<Alive>(alive_);
  g_idle_add_full(G_PRIORITY_DEFAULT, on_wake, alive,
                  [](gpointer p) { delete static_cast<std::shared_ptr<Alive>*>(p); });
}

gboolean GtkBackend::on_wake(gpointer alive) {
  auto& shared = *static_cast<std::shared_ptr<Alive>*>(alive);
  GtkBackend* backend;
  {
    std::lock_guard lock(shared->mutex);
    backend = shared->backend;
  }
  if (backend) backend->run_jobs();
  return G_SOURCE_REMOVE;
}

Result<void> GtkBackend::open_window(std::shared_ptr<WebviewEvents> events) {
  const std::string label = events->label();
  const shell::url::Url& url = events->attributes().url.url;
  const std::string address(url.href());
  // The engine's network process starts with this, and looks the host up
  // while the view and its window are made.
  WebKitNetworkSession* session = network_session();
  if ((url.scheme() == "https" || url.scheme() == "http") &&
      url.host_kind() == shell::url::Url::HostKind::kDomain)
    webkit_network_session_prefetch_dns(session, std::string(*url.host()).c_str());
  // A load is reported by the web process: it has started.
  View& view = View::make(events, {session, dev_tools_, [this] { release_painting_choice(); }});
  trace("view made");
  // The rule list is looked up (or compiled) while the window is made; the
  // load follows it, before the window's first frame.
  navigation::load(view, rules_folder(), address);
  GtkWindow* window = make_window(view);
  if (application_) gtk_window_set_application(window, application_);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);
  windows_[label] = {window, &view};
  window_opened(std::move(events));

  gtk_window_present(window);
  trace("window presented");
  release_renderer_choice();
  // The icon once the window is on screen and its page on the way: finding
  // it loads the icon theme and the window then decodes its sizes, which
  // would otherwise hold back the window's first map by some 25 ms. The
  // window manager takes the icon whenever it is set.
  if (!icon_source_) icon_source_ = g_idle_add(on_icon_idle, this);
  return {};
}

void GtkBackend::on_window_destroy(GtkWidget* window, gpointer self_ptr) {
  auto* self = static_cast<GtkBackend*>(self_ptr);
  for (auto it = self->windows_.begin(); it != self->windows_.end(); ++it) {
    if (GTK_WIDGET(it->second.window) != window) continue;
    const std::string label = it->first;
    self->windows_.erase(it);
    self->window_closed(label);
    return;
  }
}

GtkWindow* GtkBackend::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.window;
}

View* GtkBackend::view(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.view;
}

WindowState GtkBackend::read_window_state(std::string_view label) {
  return read_state(window(label));
}

void GtkBackend::toggle_maximized(std::string_view label) {
  GtkWindow* w = window(label);
  if (gtk_window_is_maximized(w)) {
    gtk_window_unmaximize(w);
  } else {
    gtk_window_maximize(w);
  }
}

Result<void> GtkBackend::evaluate_script(std::string_view label, const std::string& script) {
  View* v = view(label);
  if (!v) return fail_with(texts::no_window(label));
  webkit_web_view_evaluate_javascript(v->widget(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return {};
}

std::optional<std::string> GtkBackend::folder_path(KnownFolder folder) {
  const char* path = nullptr;
  switch (folder) {
    case KnownFolder::home:
      path = g_get_home_dir();
      break;
    case KnownFolder::data:
    case KnownFolder::local_data:
      path = g_get_user_data_dir();
      break;
    case KnownFolder::cache:
      path = g_get_user_cache_dir();
      break;
    case KnownFolder::config:
      path = g_get_user_config_dir();
      break;
    case KnownFolder::runtime:
      path = g_get_user_runtime_dir();
      break;
    case KnownFolder::desktop:
      path = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
      break;
    case KnownFolder::document:
      path = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
      break;
    case KnownFolder::download:
      path = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      break;
    case KnownFolder::audio:
      path = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
      break;
    case KnownFolder::picture:
      path = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
      break;
    case KnownFolder::public_share:
      path = g_get_user_special_dir(G_USER_DIRECTORY_PUBLIC_SHARE);
      break;
    case KnownFolder::templates:
      path = g_get_user_special_dir(G_USER_DIRECTORY_TEMPLATES);
      break;
    case KnownFolder::video:
      path = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS);
      break;
  }
  if (!path || !*path) return std::nullopt;
  return std::string(path);
}

// With no GPU, GL is a software rasteriser, and both GTK's GL renderer and
// the engine's GPU painting draw the same pixels much slower than their
// CPU counterparts: GTK's takes about half a second to start and ~100 MiB
// more, the engine's compiles its shaders for a second before the page
// first shows. Then the window uses GTK's software renderer and the web
// process paints on the CPU (its compositing, 3D transforms and WebGL stay
// as they are). GTK reads its choice when a window is realised, the engine
// when it starts the web process. A choice the user's environment already
// makes is left as it is.
void GtkBackend::choose_renderer() {
  const RendererChoice made = gtk::choose_renderer();
  renderer_chosen_ = made.renderer;
  cpu_painting_chosen_ = made.cpu_painting;
}

// Once read, the choices go: programs started from here (the system's URL
// handlers) must not inherit them.
void GtkBackend::release_renderer_choice() {
  if (!renderer_chosen_) return;
  g_unsetenv("GSK_RENDERER");
  renderer_chosen_ = false;
}

void GtkBackend::release_painting_choice() {
  if (!cpu_painting_chosen_) return;
  g_unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  cpu_painting_chosen_ = false;
}

gboolean GtkBackend::on_icon_idle(gpointer self_ptr) {
  auto* self = static_cast<GtkBackend*>(self_ptr);
  self->icon_source_ = 0;
  if (!self->icon_installed_) {
    if (auto name = gtk_icons::register_app_icon(self->identifier_)) self->icon_name_ = *name;
    self->icon_installed_ = true;
  }
  if (self->icon_name_.empty()) return G_SOURCE_REMOVE;
  for (const auto& kv : self->windows_)
    gtk_window_set_icon_name(kv.second.window, self->icon_name_.c_str());
  return G_SOURCE_REMOVE;
}

// Compiled rule lists are the engine's cache.
std::string GtkBackend::rules_folder() const {
  auto cache = web_data_folder(g_get_user_cache_dir(), identifier_);
  return (cache ? *cache : std::string(g_get_tmp_dir())) + "/navigation-rules";
}

// One session for every web view: the data folder is the application's.
WebKitNetworkSession* GtkBackend::network_session() {
  if (session_) return session_;
  auto data = web_data_folder(g_get_user_data_dir(), identifier_);
  auto cache = web_data_folder(g_get_user_cache_dir(), identifier_);
  if (data && cache) {
    session_ = webkit_network_session_new(data->c_str(), cache->c_str());
    WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(session_);
    std::string cookie_file = *data + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  } else {
    log::warning(
        "the app's data folder cannot be resolved; the web view falls back to the engine's "
        "default data folder");
    session_ = WEBKIT_NETWORK_SESSION(g_object_ref(webkit_network_session_get_default()));
  }
  connect_downloads(session_);
  return session_;
}

}  // namespace shell::gtk

namespace shell {

std::unique_ptr<Backend> make_platform_backend() {
  return std::make_unique<gtk::GtkBackend>();
}

}  // namespace shell
