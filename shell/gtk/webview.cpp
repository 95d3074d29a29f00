// Web views: the window's scripts, and the engine's navigation questions
// put to the shared decisions.

#include "shell/gtk/error_page.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/navigation_rules.h"
#include "shell/gtk/permissions.h"
#include "shell/log.h"

namespace shell::gtk {
namespace {

constexpr const char* kEventsKey = "velmora-events";
constexpr const char* kJudgedKey = "velmora-judged";
constexpr const char* kRulesName = "top-level";
constexpr guint kMiddleButton = 2;

// The engine asks the navigation question for frame loads too and does not
// say which frame a navigation is for. So the top document is told apart
// where the engine does: the view's rules block, before their request, the
// top-level documents the policy would not load (and report them as a
// failure of the main frame's load, where they are judged); the response of
// the main frame's document is judged for the rest of the web; a web
// address never at navigation time. Addresses that never reach the network
// are judged when the navigation starts, except those the policy would hand
// to the system: the engine cannot show them, so they fail, and only the
// main frame's failure is reported; a frame's fails in silence.
struct Judged {
  std::string uri;  // the last main-frame document the policy judged
  bool refused = false;
  std::string redirect;  // the last redirect's address since the main load began
};

bool is_web(std::string_view uri) {
  auto u = url::Url::parse(uri);
  return u && (u->scheme() == "http" || u->scheme() == "https");
}

Judged& judged(WebKitWebView* view) {
  auto* j = static_cast<Judged*>(g_object_get_data(G_OBJECT(view), kJudgedKey));
  if (!j) {
    j = new Judged;
    g_object_set_data_full(G_OBJECT(view), kJudgedKey, j,
                           [](gpointer p) { delete static_cast<Judged*>(p); });
  }
  return *j;
}

bool judge(WebKitWebView* view, WebviewEvents* events, std::string uri) {
  Judged& j = judged(view);
  j.uri = std::move(uri);
  j.refused = !events->navigation_starting(j.uri);
  return !j.refused;
}

std::string request_uri(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

// A window asked for, by a link's target, a script, a middle-click or the
// context menu: the shell's answer.
bool window_refused(WebKitNavigationAction* action) {
  return WebviewEvents::new_window_requested(request_uri(action)) == NewWindow::refuse;
}

// A middle-click on a link asks for a new window wherever the link points.
bool is_middle_click(WebKitNavigationAction* action) {
  return webkit_navigation_action_get_navigation_type(action) ==
             WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
         webkit_navigation_action_get_mouse_button(action) == kMiddleButton;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer events_ptr) {
  auto* events = static_cast<WebviewEvents*>(events_ptr);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      if (window_refused(webkit_navigation_policy_decision_get_navigation_action(
              WEBKIT_NAVIGATION_POLICY_DECISION(decision))))
        webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (is_middle_click(action)) {
        if (window_refused(action)) webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      std::string uri = request_uri(action);
      if (is_web(uri)) {
        // Kept for a redirect the rules block, should the engine report the
        // address the load began with.
        if (webkit_navigation_action_is_redirect(action)) judged(view).redirect = uri;
        return FALSE;
      }
      if (events->hands_off(uri)) {
        webkit_policy_decision_use(decision);  // judged at the main frame's failure
        return TRUE;
      }
      if (judge(view, events, std::move(uri))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (!uri || !is_web(uri)) return FALSE;
      if (judge(view, events, uri)) return FALSE;  // the engine's own course
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// A script's window.open and the context menu's new-window item come here
// rather than to the policy question; they get the same answer, and no web
// view is given.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  (void)window_refused(action);
  return nullptr;
}

bool blocked_by_rules(const GError* error) {
  // The engine's code for a load its content rules blocked; it has no name.
  constexpr int kContentBlocked = 104;
  return error && error->domain == WEBKIT_POLICY_ERROR && error->code == kContentBlocked;
}

// Raised for the main frame only. A main-frame address that failed before
// any response was never judged: judge it now, and when it is refused the
// window keeps its page. An address the rules blocked is one the policy
// would not load; where for a redirect the engine names the address the
// load began with (one the policy loads), the blocked one is the redirect's.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* uri, GError* error,
                        gpointer events_ptr) {
  auto* events = static_cast<WebviewEvents*>(events_ptr);
  Judged& j = judged(view);
  std::string address = uri ? uri : "";
  if (blocked_by_rules(error) && !j.redirect.empty() && events->loads(address))
    address = j.redirect;
  if (j.uri == address) return j.refused;
  if (!is_web(address) && !events->hands_off(address)) return FALSE;
  return !judge(view, events, std::move(address));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer events_ptr) {
  if (event == WEBKIT_LOAD_STARTED) judged(view) = {};
  // A new document: what the last one left registered goes.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebviewEvents*>(events_ptr)->document_created();
  if (event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    log::debug(std::string("load finished: ") + (uri ? uri : ""));
  }
}

// The document scripts in the order and worlds the shared list gives; the
// engine keeps each to the top frame.
WebKitUserContentManager* content_manager(const WebviewEvents& events) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const auto& s : events.document_scripts(relay_script())) {
    const auto frames = s.top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                         : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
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

}  // namespace

WebviewEvents* events_of(WebKitWebView* view) {
  auto* owned = view ? static_cast<std::shared_ptr<WebviewEvents>*>(
                           g_object_get_data(G_OBJECT(view), kEventsKey))
                     : nullptr;
  return owned ? owned->get() : nullptr;
}

GtkWidget* make_webview(WebKitNetworkSession* session, std::shared_ptr<WebviewEvents> events) {
  WebKitUserContentManager* content = content_manager(*events);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session,
                                            "user-content-manager", content, nullptr));
  // The web view owns the events object (and through it the navigation
  // hook and its application handle); both go when the view goes.
  auto* owned = new std::shared_ptr<WebviewEvents>(std::move(events));
  g_object_set_data_full(G_OBJECT(view), kEventsKey, owned, [](gpointer p) {
    delete static_cast<std::shared_ptr<WebviewEvents>*>(p);
  });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), owned->get());
  g_signal_connect(view, "create", G_CALLBACK(on_create), owned->get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), owned->get());
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), owned->get());
  watch_failures(WEBKIT_WEB_VIEW(view));
  connect_bridge(content, WEBKIT_WEB_VIEW(view));
  connect_permissions(WEBKIT_WEB_VIEW(view), session);
  connect_notifications(WEBKIT_WEB_VIEW(view));
  g_object_unref(content);
  return view;
}

namespace {

struct Start {
  GWeakRef view;
  std::string address;
};

void load_now(Start* start) {
  if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&start->view))) {
    webkit_web_view_load_uri(view, start->address.c_str());
    g_object_unref(view);
  }
  g_weak_ref_clear(&start->view);
  delete start;
}

void on_rules_saved(GObject* store, GAsyncResult* result, gpointer start_ptr) {
  auto* start = static_cast<Start*>(start_ptr);
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (filter) {
    if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&start->view))) {
      webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view),
                                             filter);
      g_object_unref(view);
    }
    webkit_user_content_filter_unref(filter);
  } else {
    log::warning(std::string("the navigation rules do not compile (") + error->message +
                 "); refused addresses are judged at their response");
    g_error_free(error);
  }
  g_object_unref(store);
  load_now(start);
}

}  // namespace

void load(WebKitWebView* view, const std::string& rules_folder, const std::string& address) {
  auto* start = new Start{{}, address};
  g_weak_ref_init(&start->view, view);
  const auto& table = events_of(view)->attributes().navigation_table;
  if (!table) return load_now(start);
  const std::string rules = top_level_rules(*table);
  // Before the first load, so that no navigation of the view goes unblocked.
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(rules_folder.c_str());
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(store, kRulesName, source, nullptr, on_rules_saved, start);
  g_bytes_unref(source);
}

}  // namespace shell::gtk
