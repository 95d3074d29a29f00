// Navigations: the engine asks before every request of any frame without
// saying which, then again for the top document's response, and reports a
// failed load of the top document. Each is a fact for the view's state,
// which tells the top document apart where the engine does: the view's rule
// list blocks, before their request, the top-level documents the policy
// would not load (a failure of the top document's load, where they are
// judged); the top document's response is judged for the rest.

#include "shell/gtk/navigation.h"

#include "shell/gtk/navigation_rules.h"
#include "shell/gtk/rule_store.h"
#include "shell/gtk/trace.h"
#include "shell/gtk/view.h"
#include "shell/log.h"

#include <memory>
#include <vector>

namespace shell::gtk::navigation {
namespace {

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

// The view's navigations asked for while its rule list is on its way:
// answered once it is in place, so that the first load starts the engine's
// processes meanwhile and yet no document loads before the rules do.
constexpr const char* kHeldKey = "velmora-held-navigations";

struct Held {
  std::vector<WebKitPolicyDecision*> decisions;
  ~Held() {
    // The view went first: nothing it asked for loads.
    for (auto* d : decisions) {
      webkit_policy_decision_ignore(d);
      g_object_unref(d);
    }
  }
};

gboolean answer_navigation(View& view, WebKitPolicyDecision* decision) {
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

void release_held(View& view) {
  auto* held = static_cast<Held*>(g_object_steal_data(G_OBJECT(view.widget()), kHeldKey));
  if (!held) return;
  auto decisions = std::move(held->decisions);
  delete held;
  for (auto* d : decisions) {
    if (!answer_navigation(view, d)) webkit_policy_decision_use(d);
    g_object_unref(d);
  }
}

}  // namespace

gboolean decide(View& view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      if (window_refused(webkit_navigation_policy_decision_get_navigation_action(
              WEBKIT_NAVIGATION_POLICY_DECISION(decision))))
        webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      if (auto* held = static_cast<Held*>(g_object_get_data(G_OBJECT(view.widget()), kHeldKey))) {
        trace("navigation held for the rules");
        held->decisions.push_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
        return TRUE;
      }
      return answer_navigation(view, decision);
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

void load(View& view, const std::string& rules_folder, const std::string& address) {
  const WindowAttributes& attrs = view.state().attributes();
  if (attrs.navigation_table) {
    // The local origin is never the document of a window that opened elsewhere.
    const std::string rules = top_level_rules(
        *attrs.navigation_table,
        local::is_local_origin(attrs.url.url) ? std::string() : local::origin_own_form());
    // In place before the first load goes on, so that no navigation of the
    // view goes unblocked; the load itself is asked for at once.
    g_object_set_data_full(G_OBJECT(view.widget()), kHeldKey, new Held,
                           [](gpointer p) { delete static_cast<Held*>(p); });
    std::shared_ptr<GWeakRef> ref(g_new0(GWeakRef, 1), [](GWeakRef* r) {
      g_weak_ref_clear(r);
      g_free(r);
    });
    g_weak_ref_init(ref.get(), view.widget());
    fetch_rules(rules_folder, rules, [ref](WebKitUserContentFilter* filter) {
      auto* widget = static_cast<WebKitWebView*>(g_weak_ref_get(ref.get()));
      if (!widget) return;
      if (filter) {
        webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(widget),
                                               filter);
      } else {
        log::warning("no rule list: refused addresses are judged at their response");
      }
      trace("rules in place");
      if (View* v = View::of(widget)) release_held(*v);
      g_object_unref(widget);
    });
  }
  webkit_web_view_load_uri(view.widget(), address.c_str());
  trace("load asked");
}

}  // namespace shell::gtk::navigation
