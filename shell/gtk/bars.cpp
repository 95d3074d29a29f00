#include "shell/gtk/bars.h"

#include "shell/i18n.h"

namespace shell::gtk {

void follow_language(GtkWidget* widget) {
  gtk_widget_set_direction(widget, i18n::right_to_left() ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    follow_language(c);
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
