// The keys the Windows engine answers by itself: reload, back and forward,
// zoom, find and print. Reload, back and forward are navigations of the
// engine, so the view's navigation decisions judge them as any other.

#include "shell/gtk/keys.h"

#include "shell/zoom_steps.h"

namespace shell::gtk {
namespace {

constexpr const char* kViewKey = "velmora-view";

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

const struct {
  const char* triggers;
  Action action;
} kKeys[] = {
    {"F5|<Control>r", reload},
    {"<Alt>Left", back},
    {"<Alt>Right", forward},
    {"<Control>plus|<Control>equal|<Control>KP_Add", zoom_in},
    {"<Control>minus|<Control>KP_Subtract", zoom_out},
    {"<Control>0|<Control>KP_0", zoom_reset},
    {"<Control>f", open_find_bar},
    {"<Control>p", print},
};

gboolean on_key(GtkWidget* window, GVariant*, gpointer index) {
  WebKitWebView* view = view_in(GTK_WINDOW(window));
  if (!view) return FALSE;
  kKeys[GPOINTER_TO_UINT(index)].action(view);
  return TRUE;
}

}  // namespace

WebKitWebView* view_in(GtkWindow* window) {
  return window ? static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(window), kViewKey))
                : nullptr;
}

GtkWidget* frame_view(GtkWindow* window, GtkWidget* view) {
  g_object_set_data(G_OBJECT(window), kViewKey, view);
  // As in the Windows program, whatever the engine's default.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                              FALSE);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), make_find_bar(WEBKIT_WEB_VIEW(view)));
  gtk_widget_set_vexpand(view, TRUE);
  gtk_box_append(GTK_BOX(box), view);
  gtk_box_append(GTK_BOX(box), make_notice_bar(WEBKIT_WEB_VIEW(view)));

  // In the capture phase: before the web view, which would take them as
  // the page's.
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  for (guint i = 0; i < G_N_ELEMENTS(kKeys); ++i) {
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_shortcut_trigger_parse_string(kKeys[i].triggers),
                         gtk_callback_action_new(on_key, GUINT_TO_POINTER(i), nullptr)));
  }
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
  return box;
}

void right_to_left(GtkWidget* widget) {
  gtk_widget_set_direction(widget, GTK_TEXT_DIR_RTL);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    right_to_left(c);
}

void style_bar(GtkWidget* bar) {
  static GtkCssProvider* css = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        p,
        ".velmora-bar { background: #f8fafc; color: #0f172a; font-family: system-ui; "
        "padding: 4px 12px; }"
        ".velmora-bar button.velmora-link { color: #2563eb; }",
        -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(p),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return p;
  }();
  (void)css;
  gtk_widget_add_css_class(bar, "velmora-bar");
}

}  // namespace shell::gtk
