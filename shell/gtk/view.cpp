// The web view: made with the window's scripts, and each engine signal
// connected once and handed to the concepts in the order they need it.

#include "shell/gtk/view.h"

#include "shell/gtk/bridge.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/find_bar.h"
#include "shell/gtk/navigation.h"
#include "shell/gtk/notifications.h"
#include "shell/gtk/permissions.h"
#include "shell/gtk/recovery.h"
#include "shell/gtk/trace.h"
#include "shell/log.h"

namespace shell::gtk {
namespace {

// Builds web views and routes their engine signals. View::make turns the shared document scripts
// into a content manager, creates the widget with it and attaches a View under one quark, by which
// View::of finds it again. View::connect then gives that View to the signal handlers as their user
// data; most of them only pass it on to navigation, recovery, permissions or notifications. The
// widget owns the View, so a View pointer must not outlive its widget. Handlers that return a
// gboolean answer TRUE when the signal is dealt with and FALSE to leave it to the engine.
GQuark view_quark() {
  static const GQuark quark = g_quark_from_static_string("velmora-view");
  return quark;
}

View& view_of(gpointer p) {
  return *static_cast<View*>(p);
}

// The document scripts in the order and worlds the shared list gives; the
// engine keeps each to the top frame.
WebKitUserContentManager* content_manager(const WebviewEvents& state) {
  // The caller gets the only reference and has to drop it once a web view holds its own.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const auto& s : state.document_scripts(relay_script())) {
    const auto frames = s.top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                         : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
    // Scripts of the bridge world run with globals apart from the page's own, though on the same
    // DOM. The two null lists set no address filter, so a script runs on whatever page is loaded.
    WebKitUserScript* script =
        s.world == DocumentScript::World::bridge
            ? webkit_user_script_new_for_world(s.source.c_str(), frames,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               bridge_world(), nullptr, nullptr)
            : webkit_user_script_new(s.source.c_str(), frames,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  return content;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer v) {
  return navigation::decide(view_of(v), decision, type);
}

// The answer depends on the action alone, so the View is not asked for. A null widget tells the
// engine that no window opens.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  return navigation::create(action);
}

void on_load_changed(WebKitWebView* widget, WebKitLoadEvent event, gpointer v) {
  View& view = view_of(v);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      trace("load started");
      view.state().load_started();
      view.load_began();
      break;
    case WEBKIT_LOAD_COMMITTED:
      trace("load committed");
      // A new document: what the last one left registered or asked goes.
      view.state().document_committed();
      // Runs for each committed document, a reload included, and before recovery hears of the new
      // document.
      permissions_document_gone(view);
      recovery::document_committed(view);
      break;
    case WEBKIT_LOAD_FINISHED:
      // Checked first so that the text is not built when nobody logs it. The address can be null,
      // hence the empty fallback.
      if (log::enabled()) {
        const char* uri = webkit_web_view_get_uri(widget);
        log::debug(std::string("load finished: ") + (uri ? uri : ""));
      }
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

// The policy answers a failure of what it refused; the rest may be the
// network's, and get the program's page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                        gpointer v) {
  View& view = view_of(v);
  // Navigation comes first, so an address it refused never reaches recovery. TRUE also keeps the
  // engine's own error page away; that page appears only when both decline.
  if (navigation::load_failed(view, uri, error)) return TRUE;
  return recovery::load_failed(view, uri, error) ? TRUE : FALSE;
}

// On FALSE the engine goes on to raise load-failed for the same load, so on_load_failed gets its
// turn then.
gboolean on_tls_errors(WebKitWebView*, const char* uri, GTlsCertificate*,
                       GTlsCertificateFlags errors, gpointer v) {
  return recovery::certificate_failed(view_of(v), uri, errors) ? TRUE : FALSE;
}

void on_process_terminated(WebKitWebView* widget, WebKitWebProcessTerminationReason reason,
                           gpointer v) {
  // A process that ends while its widget is being destroyed is part of the teardown, with nothing
  // left to recover.
  if (gtk_widget_in_destruction(GTK_WIDGET(widget))) return;
  View& view = view_of(v);
  // The document went with its process and no commit marks its end, so its permission requests are
  // dropped here, before recovery acts on the view.
  permissions_document_gone(view);
  recovery::process_ended(view, reason);
}

// The notification carries no value and comes for a change either way, so recovery has to read the
// current state from the view.
void on_responsive(WebKitWebView*, GParamSpec*, gpointer v) {
  recovery::responsiveness_changed(view_of(v));
}

void on_uri(WebKitWebView*, GParamSpec*, gpointer v) {
  recovery::address_changed(view_of(v));
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer v) {
  return permission_requested(view_of(v), request) ? TRUE : FALSE;
}

gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer v) {
  return permission_queried(view_of(v), query) ? TRUE : FALSE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                         gpointer v) {
  add_permission_items(view_of(v), menu);
  // FALSE lets the engine show the menu, now with the added items; TRUE would suppress it.
  return FALSE;
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer v) {
  return show_notification(view_of(v), notification) ? TRUE : FALSE;
}

}  // namespace

View::View(WebKitWebView* widget, std::shared_ptr<WebviewEvents> state, Options options)
    : widget_(widget), state_(std::move(state)), options_(std::move(options)) {}

// Members go in reverse order of declaration: options_ and state_ first, then the parts from
// hang_question back to find_bar. A part's deleter therefore cannot rely on state().
View::~View() = default;

View* View::of(WebKitWebView* widget) {
  return widget ? static_cast<View*>(g_object_get_qdata(G_OBJECT(widget), view_quark())) : nullptr;
}

View& View::make(std::shared_ptr<WebviewEvents> state, Options options) {
  WebKitUserContentManager* content = content_manager(*state);
  // The session and the content manager can only be set at construction, so the scripts have to be
  // gathered before this.
  auto* widget =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", options.session,
                                   "user-content-manager", content, nullptr));
  // As in the Windows program: developer tools in a build that has them.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(widget),
                                              options.developer_tools ? TRUE : FALSE);
  // Both arguments are moved from here, so whatever reads `state` or `options` stands above; later
  // code goes through the View.
  auto* view = new View(widget, std::move(state), std::move(options));
  // From here View::of finds the View, and the widget's finalization deletes it.
  g_object_set_qdata_full(G_OBJECT(widget), view_quark(), view,
                          [](gpointer p) { delete static_cast<View*>(p); });
  connect_bridge(content, *view);
  // The widget keeps its own reference to the manager, so the one from content_manager is given
  // up.
  g_object_unref(content);
  view->connect();
  return *view;
}

void View::connect() {
  // The handlers hold a bare `this`. That is sound because GObject drops them when the widget is
  // disposed, before finalization deletes the View.
  g_signal_connect(widget_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(widget_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(widget_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(widget_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(widget_, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), this);
  g_signal_connect(widget_, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
  g_signal_connect(widget_, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), this);
  g_signal_connect(widget_, "notify::uri", G_CALLBACK(on_uri), this);
  g_signal_connect(widget_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(widget_, "query-permission-state", G_CALLBACK(on_query_permission_state), this);
  g_signal_connect(widget_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(widget_, "show-notification", G_CALLBACK(on_show_notification), this);
  // Only these two parts are made with the view; find_bar, notice and hang_question are still null
  // when make() returns.
  permissions = make_permissions(*this, options_.session);
  notifications = make_notifications(*this);
  recovery::watch_network(*this);
}

}  // namespace shell::gtk
