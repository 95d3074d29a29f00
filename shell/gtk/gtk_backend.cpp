// GTK 4 + WebKitGTK 6.0 backend: the event loop, top-level windows and their
// web views. Every decision is asked of the shared WebviewEvents.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cmath>
#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/gtk/icon_resource.h"
#include "shell/log.h"

namespace shell {
namespace {

constexpr const char* kLogDomain = "velmora-workbay";

// Debug level on purpose: GLib shows it only when G_MESSAGES_DEBUG asks.
void glib_sink(log::Level level, std::string_view text) {
  const char* prefix = level == log::Level::warning ? "warning: " : "";
  g_log_structured(kLogDomain, G_LOG_LEVEL_DEBUG, "MESSAGE", "%s%.*s", prefix,
                   static_cast<int>(text.size()), text.data());
}

int to_pixels(double logical) {
  return static_cast<int>(std::lround(logical));
}

class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override {
    if (session_) g_object_unref(session_);
    if (loop_) g_main_loop_unref(loop_);
  }

  Result<void> run(const Context& context, std::function<void()> ready) override {
    identifier_ = context.config.identifier;
    if (!gtk_init_check())
      return fail_with("GTK could not be initialised: no display could be opened");
    log::set_sink(glib_sink);
    install_icon();
    register_local_scheme();
    loop_ = g_main_loop_new(nullptr, FALSE);
    ready_ = std::move(ready);
    g_idle_add_full(G_PRIORITY_DEFAULT, on_ready, this, nullptr);
    g_main_loop_run(loop_);
    return {};
  }

  Result<void> create_window(std::shared_ptr<WebviewEvents> events) override {
    const WindowAttributes& attrs = events->attributes();
    WebKitNetworkSession* session = network_session();

    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), attrs.title.c_str());
    if (!icon_name_.empty()) gtk_window_set_icon_name(GTK_WINDOW(window), icon_name_.c_str());
    if (attrs.inner_size)
      gtk_window_set_default_size(GTK_WINDOW(window), to_pixels(attrs.inner_size->width),
                                  to_pixels(attrs.inner_size->height));

    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
    // The window's minimum is its content's minimum: GTK passes it on to the
    // window manager as the minimum size hint.
    if (attrs.min_inner_size)
      gtk_widget_set_size_request(view, to_pixels(attrs.min_inner_size->width),
                                  to_pixels(attrs.min_inner_size->height));
    gtk_window_set_child(GTK_WINDOW(window), view);

    // The web view owns the events object (and through it the navigation
    // hook and its application handle); both go when the view goes.
    auto* owned = new std::shared_ptr<WebviewEvents>(events);
    g_object_set_data_full(G_OBJECT(view), "velmora-events", owned, [](gpointer p) {
      delete static_cast<std::shared_ptr<WebviewEvents>*>(p);
    });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), owned->get());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);
    ++open_windows_;

    gtk_window_present(GTK_WINDOW(window));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), std::string(attrs.url.url.href()).c_str());
    return {};
  }

 private:
  static gboolean on_ready(gpointer self_ptr) {
    auto* self = static_cast<GtkBackend*>(self_ptr);
    if (self->ready_) self->ready_();
    // Nothing to wait for if the set-up opened no window.
    if (self->open_windows_ == 0) g_main_loop_quit(self->loop_);
    return G_SOURCE_REMOVE;
  }

  static void on_window_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<GtkBackend*>(self_ptr);
    if (--self->open_windows_ == 0) g_main_loop_quit(self->loop_);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer events_ptr) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* events = static_cast<WebviewEvents*>(events_ptr);
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (events->navigation_starting(uri ? uri : "")) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) {
      const char* uri = webkit_web_view_get_uri(view);
      log::debug(std::string("load finished: ") + (uri ? uri : ""));
    }
  }

  // The local origin: a scheme of our own, secure and CORS-enabled, answered
  // from the embedded asset table by the shared handler.
  static void register_local_scheme() {
    WebKitWebContext* context = webkit_web_context_get_default();
    const std::string scheme(local::kScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_local_request, nullptr,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  static void on_local_request(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* owned = view ? static_cast<std::shared_ptr<WebviewEvents>*>(
                             g_object_get_data(G_OBJECT(view), "velmora-events"))
                       : nullptr;
    if (!owned) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such web view");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    local::Response r = (*owned)->local_request(webkit_uri_scheme_request_get_uri(request));

    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response,
                                                std::string(r.header("Content-Type")).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : r.headers)
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // One session for every web view: the data folder is the application's.
  WebKitNetworkSession* network_session() {
    if (session_) return session_;
    const std::string& id = identifier_;
    auto data = web_data_folder(g_get_user_data_dir(), id);
    auto cache = web_data_folder(g_get_user_cache_dir(), id);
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
    return session_;
  }

  void install_icon() {
    if (auto name = gtk_icons::register_app_icon(identifier_)) icon_name_ = *name;
  }
  std::string identifier_;
  std::string icon_name_;
  GMainLoop* loop_ = nullptr;
  WebKitNetworkSession* session_ = nullptr;
  std::function<void()> ready_;
  int open_windows_ = 0;
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend() {
  return std::make_unique<GtkBackend>();
}

}  // namespace shell
