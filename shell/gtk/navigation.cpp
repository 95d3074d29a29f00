// Navigations: the engine asks before every request of any frame without
// saying which, then again for the top document's response, and reports a
// failed load of the top document. Each is a fact for the view's state,
// which tells the top document apart where the engine does: the view's rule
// list blocks, before their request, the top-level documents the policy
// would not load (a failure of the top document's load, where they are
// judged); the top document's response is judged for the rest.

#include "shell/gtk/navigation.h"

#include "shell/gtk/navigation_rules.h"
#include "shell/gtk/view.h"
#include "shell/log.h"

namespace shell::gtk::navigation {
namespace {

constexpr const char* kRulesName = "top-level";
constexpr guint kMiddleButton = 2;

using Fact = NavigationFact;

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

bool blocked_by_rules(const GError* error) {
  // The engine's code for a load its content rules blocked; it has no name.
  constexpr int kContentBlocked = 104;
  return error && error->domain == WEBKIT_POLICY_ERROR && error->code == kContentBlocked;
}

}  // namespace

gboolean decide(View& view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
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
      const std::string uri = request_uri(action);
      Fact fact{uri, Fact::Phase::asked, Fact::Frame::unknown};
      fact.redirect = webkit_navigation_action_is_redirect(action);
      if (view.state().navigation(fact) == EngineAnswer::go_on) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (!uri) return FALSE;
      // Going on, the engine's own course: shown, or saved as a download.
      if (view.state().navigation({uri, Fact::Phase::response, Fact::Frame::top}) ==
          EngineAnswer::go_on)
        return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* create(WebKitNavigationAction* action) {
  (void)window_refused(action);
  return nullptr;
}

bool load_failed(View& view, const char* uri, const GError* error) {
  Fact fact{uri ? uri : "", Fact::Phase::failed, Fact::Frame::top};
  fact.blocked = blocked_by_rules(error);
  return view.state().navigation(fact) == EngineAnswer::stop;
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

void load(View& view, const std::string& rules_folder, const std::string& address) {
  auto* start = new Start{{}, address};
  g_weak_ref_init(&start->view, view.widget());
  const WindowAttributes& attrs = view.state().attributes();
  if (!attrs.navigation_table) return load_now(start);
  // The local origin is never the document of a window that opened elsewhere.
  const std::string rules = top_level_rules(
      *attrs.navigation_table,
      local::is_local_origin(attrs.url.url) ? std::string() : local::origin_own_form());
  // Before the first load, so that no navigation of the view goes unblocked.
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(rules_folder.c_str());
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(store, kRulesName, source, nullptr, on_rules_saved, start);
  g_bytes_unref(source);
}

}  // namespace shell::gtk::navigation
