// The keys the Windows engine answers by itself: reload, back and forward,
// zoom, find and print, each only when the page has not taken it
// (preventDefault in its keydown). Reload, back and forward are navigations
// of the engine, so the view's navigation decisions judge them as any other.
//
// The web view gives the page every key first and hands on, to the window,
// the keys the page left, once the page has said so; so the window's
// shortcuts wait in the bubble phase. The arrow keys it never hands on, even
// left: for back and forward a script of the view's own world watches the
// page's keydown to its end and tells the window the keys the page left.

#include "shell/gtk/keys.h"

#include <string>

#include "shell/gtk/find_bar.h"
#include "shell/gtk/view.h"
#include "shell/zoom_steps.h"

namespace shell::gtk {
namespace {

using Action = void (*)(WebKitWebView*);

void reload(WebKitWebView* view) {
  webkit_web_view_reload(view);
}
void back(WebKitWebView* view) {
  if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
}
void forward(WebKitWebView* view) {
  if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
}
void zoom_in(WebKitWebView* view) {
  webkit_web_view_set_zoom_level(view, zoom_steps::in(webkit_web_view_get_zoom_level(view)));
}
void zoom_out(WebKitWebView* view) {
  webkit_web_view_set_zoom_level(view, zoom_steps::out(webkit_web_view_get_zoom_level(view)));
}
void zoom_reset(WebKitWebView* view) {
  webkit_web_view_set_zoom_level(view, zoom_steps::kReset);
}
void find(WebKitWebView* view) {
  if (View* v = View::of(view)) open_find_bar(*v);
}

// Escape closes the print dialog as a window close would, which destroys
// it while the engine still holds it to destroy it itself afterwards (a
// critical in the log). Hidden on close instead, it is the engine's alone
// to destroy.
void on_toplevels_changed(GListModel* toplevels, guint position, guint, guint added, gpointer) {
  // By name: its header is not in GTK's own include folder.
  const GType dialog = g_type_from_name("GtkPrintUnixDialog");
  for (guint i = position; i < position + added; ++i) {
    auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
    if (dialog && G_TYPE_CHECK_INSTANCE_TYPE(window, dialog))
      gtk_window_set_hide_on_close(window, TRUE);
    g_object_unref(window);
  }
}

// The dialog runs a loop of its own until it closes: started once the key's
// event is over, for a view that may be gone by then.
void print(WebKitWebView* view) {
  auto* ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(ref, view);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) {
        auto* ref = static_cast<GWeakRef*>(p);
        if (auto* v = static_cast<WebKitWebView*>(g_weak_ref_get(ref))) {
          WebKitPrintOperation* op = webkit_print_operation_new(v);
          auto* root = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(v)));
          GListModel* toplevels = gtk_window_get_toplevels();
          const gulong watch = g_signal_connect(toplevels, "items-changed",
                                                G_CALLBACK(on_toplevels_changed), nullptr);
          webkit_print_operation_run_dialog(op, root);
          g_signal_handler_disconnect(toplevels, watch);
          g_object_unref(op);
          g_object_unref(v);
        }
        return G_SOURCE_REMOVE;
      },
      ref,
      [](gpointer p) {
        g_weak_ref_clear(static_cast<GWeakRef*>(p));
        g_free(p);
      });
}

// Back and forward pressed in the web view are for the script below to
// pass on; pressed elsewhere in the window (the find bar), they act here.
bool in_view(WebKitWebView* view) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  return root && gtk_root_get_focus(root) == GTK_WIDGET(view);
}
void back_outside_view(WebKitWebView* view) {
  if (!in_view(view)) back(view);
}
void forward_outside_view(WebKitWebView* view) {
  if (!in_view(view)) forward(view);
}

const struct {
  const char* triggers;
  Action action;
} kKeys[] = {
    {"F5|<Control>r", reload},
    {"<Alt>Left", back_outside_view},
    {"<Alt>Right", forward_outside_view},
    {"<Control>plus|<Control>equal|<Control>KP_Add", zoom_in},
    {"<Control>minus|<Control>KP_Subtract", zoom_out},
    {"<Control>0|<Control>KP_0", zoom_reset},
    {"<Control>f", find},
    {"<Control>p", print},
};

// One key's action for the window's web view, which goes before the window.
struct Key {
  GWeakRef view;
  Action action;
};

gboolean on_key(GtkWidget*, GVariant*, gpointer key_ptr) {
  auto* key = static_cast<Key*>(key_ptr);
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&key->view));
  if (!view) return FALSE;
  key->action(view);
  g_object_unref(view);
  return TRUE;
}

void free_key(gpointer key_ptr) {
  auto* key = static_cast<Key*>(key_ptr);
  g_weak_ref_clear(&key->view);
  delete key;
}

// In a world of its own, which the page cannot reach, in every frame: once
// the page's keydown is over (the timer), the page has had its say.
constexpr const char* kKeysWorld = "velmora-keys";
constexpr const char* kKeysHandler = "velmoraKeys";
constexpr const char* kArrowScript = R"js(addEventListener('keydown', e => {
  if (!e.isTrusted || !e.altKey || e.ctrlKey || e.shiftKey || e.metaKey) return;
  if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
  setTimeout(() => {
    if (!e.defaultPrevented) webkit.messageHandlers.velmoraKeys.postMessage(e.key);
  });
}, true);)js";

void on_arrow_message(WebKitUserContentManager*, JSCValue* value, gpointer view_ptr) {
  auto* view = static_cast<WebKitWebView*>(view_ptr);
  if (!jsc_value_is_string(value)) return;
  char* key = jsc_value_to_string(value);
  if (g_str_equal(key, "ArrowLeft")) back(view);
  if (g_str_equal(key, "ArrowRight")) forward(view);
  g_free(key);
}

void add_arrow_script(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kArrowScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kKeysWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(content, kKeysHandler, kKeysWorld);
  // The content manager goes with the view.
  g_signal_connect_object(content,
                          (std::string("script-message-received::") + kKeysHandler).c_str(),
                          G_CALLBACK(on_arrow_message), view, G_CONNECT_DEFAULT);
}

}  // namespace

void add_keys(GtkWindow* window, View& view) {
  // In the bubble phase: the web view hands on only the keys the page left.
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
  for (const auto& k : kKeys) {
    auto* key = new Key{{}, k.action};
    g_weak_ref_init(&key->view, view.widget());
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_shortcut_trigger_parse_string(k.triggers),
                         gtk_callback_action_new(on_key, key, free_key)));
  }
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
  add_arrow_script(view.widget());
}

}  // namespace shell::gtk
