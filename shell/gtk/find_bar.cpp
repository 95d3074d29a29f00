// The find bar: a search entry over the engine's find controller, with the
// number of matches. Enter finds the next, Shift+Enter the previous, Escape
// or the close button closes it and takes the highlights away.

#include <string>

#include "shell/gtk/find_bar.h"

#include "shell/gtk/bars.h"
#include "shell/gtk/user_texts.h"
#include "shell/gtk/view.h"

namespace shell::gtk {
namespace {

// The bar's own state, for its callbacks; it goes with the bar.
constexpr const char* kFindKey = "velmora-find";
constexpr guint kOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

struct Find {
  WebKitWebView* view;  // the bar is inside the view's window: it goes first
  GtkWidget* entry;
  GtkWidget* count;
};

WebKitFindController* finder(const Find* f) {
  return webkit_web_view_get_find_controller(f->view);
}

void on_changed(GtkSearchEntry* entry, gpointer p) {
  auto* f = static_cast<Find*>(p);
  const char* text = gtk_editable_get_text(GTK_EDITABLE(entry));
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder(f));
    gtk_label_set_text(GTK_LABEL(f->count), "");
    return;
  }
  webkit_find_controller_search(finder(f), text, kOptions, G_MAXUINT);
  webkit_find_controller_count_matches(finder(f), text, kOptions, G_MAXUINT);
}

void on_counted(WebKitFindController*, guint matches, gpointer bar) {
  auto* f = static_cast<Find*>(g_object_get_data(G_OBJECT(bar), kFindKey));
  if (matches == 0) {
    gtk_label_set_text(GTK_LABEL(f->count), i18n::tr(user_texts::kFindNoMatches));
    return;
  }
  char* text = g_strdup_printf(i18n::tr(user_texts::kFindMatches), matches);
  gtk_label_set_text(GTK_LABEL(f->count), text);
  g_free(text);
}

void next(gpointer p) {
  webkit_find_controller_search_next(finder(static_cast<Find*>(p)));
}
void previous(gpointer p) {
  webkit_find_controller_search_previous(finder(static_cast<Find*>(p)));
}

void on_mode(GtkSearchBar* bar, GParamSpec*, gpointer p) {
  if (gtk_search_bar_get_search_mode(bar)) return;
  auto* f = static_cast<Find*>(p);
  webkit_find_controller_search_finish(finder(f));
  gtk_widget_grab_focus(GTK_WIDGET(f->view));
}

GtkWidget* button(const char* icon, const char* tip, void (*action)(gpointer), Find* f) {
  GtkWidget* b = gtk_button_new_from_icon_name(icon);
  gtk_widget_set_tooltip_text(b, tip);
  gtk_widget_set_focus_on_click(b, FALSE);
  g_signal_connect_swapped(b, "clicked", G_CALLBACK(action), f);
  return b;
}

}  // namespace

// The view's hold on its bar, which may go first.
struct FindBar {
  GtkWidget* bar;
  GtkWidget* entry;
  FindBar(GtkWidget* b, GtkWidget* e) : bar(b), entry(e) {
    g_object_add_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&bar));
    g_object_add_weak_pointer(G_OBJECT(entry), reinterpret_cast<gpointer*>(&entry));
  }
  ~FindBar() {
    if (bar) g_object_remove_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&bar));
    if (entry) g_object_remove_weak_pointer(G_OBJECT(entry), reinterpret_cast<gpointer*>(&entry));
  }
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;
};

GtkWidget* make_find_bar(View& view_ref) {
  WebKitWebView* view = view_ref.widget();
  auto* f = new Find{view, gtk_search_entry_new(), gtk_label_new("")};
  GtkWidget* bar = gtk_search_bar_new();
  gtk_widget_set_name(bar, "find-bar");
  gtk_widget_set_name(f->entry, "find-entry");
  gtk_widget_set_name(f->count, "find-count");
  g_object_set_data_full(G_OBJECT(bar), kFindKey, f,
                         [](gpointer p) { delete static_cast<Find*>(p); });
  g_object_set(f->entry, "placeholder-text", i18n::tr(user_texts::kFindPlaceholder), nullptr);
  gtk_widget_set_size_request(f->entry, 260, -1);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_append(GTK_BOX(row), f->entry);
  gtk_box_append(GTK_BOX(row), f->count);
  gtk_box_append(GTK_BOX(row),
                 button("go-up-symbolic", i18n::tr(user_texts::kFindPrevious), previous, f));
  gtk_box_append(GTK_BOX(row),
                 button("go-down-symbolic", i18n::tr(user_texts::kFindNext), next, f));
  gtk_search_bar_set_child(GTK_SEARCH_BAR(bar), row);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar), GTK_EDITABLE(f->entry));
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar), TRUE);
  // At once: the entry drops what is typed while the bar slides in, and a
  // user types right after the key.
  if (GtkWidget* r = gtk_widget_get_first_child(bar); GTK_IS_REVEALER(r))
    gtk_revealer_set_transition_duration(GTK_REVEALER(r), 0);

  g_signal_connect(f->entry, "search-changed", G_CALLBACK(on_changed), f);
  g_signal_connect_swapped(f->entry, "activate", G_CALLBACK(next), f);
  g_signal_connect_swapped(f->entry, "next-match", G_CALLBACK(next), f);
  g_signal_connect_swapped(f->entry, "previous-match", G_CALLBACK(previous), f);
  // Before the entry's own Enter, which would find the next.
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_shortcut_trigger_parse_string("<Shift>Return|<Shift>KP_Enter"),
                       gtk_callback_action_new(
                           [](GtkWidget*, GVariant*, gpointer p) -> gboolean {
                             previous(p);
                             return TRUE;
                           },
                           f, nullptr)));
  gtk_widget_add_controller(f->entry, keys);
  // Held by the bar: the controller is the view's, which the window may
  // dispose of after the bar.
  g_signal_connect_object(webkit_web_view_get_find_controller(view), "counted-matches",
                          G_CALLBACK(on_counted), bar, G_CONNECT_DEFAULT);
  g_signal_connect(bar, "notify::search-mode-enabled", G_CALLBACK(on_mode), f);

  view_ref.find_bar = Part<FindBar>(new FindBar(bar, f->entry), [](FindBar* b) { delete b; });
  // The row, not the bar: a closed bar takes no room.
  style_bar(row);
  follow_language(bar);
  return bar;
}

void open_find_bar(View& view) {
  // Made when first asked for, above the view.
  if (!view.find_bar) {
    GtkWidget* box = gtk_widget_get_parent(view.gtk_widget());
    if (!GTK_IS_BOX(box)) return;
    gtk_box_prepend(GTK_BOX(box), make_find_bar(view));
  }
  GtkWidget* bar = view.find_bar->bar;
  GtkWidget* entry = view.find_bar->entry;
  if (!bar || !entry) return;
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar), TRUE);
  gtk_widget_grab_focus(entry);
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
}

}  // namespace shell::gtk
