#pragma once

// The engine's navigation questions as facts for the view's shared state,
// and its answers applied; the view's rule list and its first load.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

namespace shell::gtk {

class View;

namespace navigation {

// The engine's policy question; true when it was answered here.
gboolean decide(View& view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
// A script's window.open or the context menu's new-window item: no web
// view is given.
GtkWidget* create(WebKitNavigationAction* action);
// A failed load of the top document: true when the policy answered it.
bool load_failed(View& view, const char* uri, const GError* error);
// Loads `address` once the view's rule list is in place; it is compiled
// into `rules_folder`.
void load(View& view, const std::string& rules_folder, const std::string& address);

}  // namespace navigation
}  // namespace shell::gtk
