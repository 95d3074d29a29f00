// Top-level windows: one web view each, sized as asked, and what pages may
// read of them.

#include <cmath>

#include "shell/gtk/window.h"

#include "shell/gtk/closing.h"
#include "shell/gtk/keys.h"
#include "shell/gtk/view.h"

namespace shell::gtk {
namespace {

// Makes the top-level window around a View and reads a window's state back as a snapshot. Sizes go
// in as logical units, which are GTK's own, and are only rounded: 800.5 becomes 801. What is read
// back is multiplied by the whole-number scale factor, so a width of 1280 asked for at scale 2 is
// reported as 2560. make_window puts the view in a box, makes that the window's child, then adds
// the keys and the closing through the page.
int to_pixels(double logical) {
  return static_cast<int>(std::lround(logical));
}

MonitorInfo monitor_info(GdkMonitor* monitor) {
  MonitorInfo m;
  // The connector can be null; the name then keeps its default.
  if (const char* name = gdk_monitor_get_connector(monitor)) m.name = name;
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  m.scale_factor = scale;
  // Geometry is in logical units: 1920 by 1080 at x 1920 with scale 2 gives 3840 by 2160 at x
  // 3840.
  m.size = {static_cast<std::uint32_t>(geometry.width * scale),
            static_cast<std::uint32_t>(geometry.height * scale)};
  m.position = {geometry.x * scale, geometry.y * scale};
  return m;
}

// The window's content: the web view, with the find bar above it and the
// notice bar below it once each is first needed (find_bar.cpp,
// downloads.cpp); until then they cost the start nothing.
GtkWidget* frame_view(View& view) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The view takes the height that the bars leave, so a bar appearing shrinks the page, not the
  // window.
  gtk_widget_set_vexpand(view.gtk_widget(), TRUE);
  gtk_box_append(GTK_BOX(box), view.gtk_widget());
  return box;
}

}  // namespace

GtkWindow* make_window(View& view_ref) {
  const WindowAttributes& attrs = view_ref.state().attributes();
  GtkWidget* view = view_ref.gtk_widget();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), attrs.title.c_str());
  if (attrs.inner_size)
    gtk_window_set_default_size(GTK_WINDOW(window), to_pixels(attrs.inner_size->width),
                                to_pixels(attrs.inner_size->height));
  // The window's minimum is its content's minimum: GTK passes it on to the
  // window manager as the minimum size hint.
  if (attrs.min_inner_size)
    gtk_widget_set_size_request(view, to_pixels(attrs.min_inner_size->width),
                                to_pixels(attrs.min_inner_size->height));
  // From here the window owns the box, the box the web view, and the web view the View.
  gtk_window_set_child(GTK_WINDOW(window), frame_view(view_ref));
  add_keys(GTK_WINDOW(window), view_ref);
  close_through_page(GTK_WINDOW(window), view_ref);
  // Not yet presented. GTK holds its own reference to a top-level window until it is destroyed, so
  // the caller does not own this pointer.
  return GTK_WINDOW(window);
}

WindowState read_state(GtkWindow* window) {
  WindowState s;
  s.title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  s.scale_factor = scale;
  GtkWidget* child = gtk_window_get_child(window);
  // The child is the box from frame_view, so the inner size leaves out the title bar but counts
  // the find and notice bars. Before the first layout the sizes are 0.
  const int w = child ? gtk_widget_get_width(child) : gtk_widget_get_width(GTK_WIDGET(window));
  const int h = child ? gtk_widget_get_height(child) : gtk_widget_get_height(GTK_WIDGET(window));
  s.inner_size = {static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale)};
  s.outer_size = {static_cast<std::uint32_t>(gtk_widget_get_width(GTK_WIDGET(window)) * scale),
                  static_cast<std::uint32_t>(gtk_widget_get_height(GTK_WIDGET(window)) * scale)};
  s.maximized = gtk_window_is_maximized(window);
  s.fullscreen = gtk_window_is_fullscreen(window);
  s.focused = gtk_window_is_active(window);
  s.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  s.decorated = gtk_window_get_decorated(window);
  s.resizable = gtk_window_get_resizable(window);
  s.closable = gtk_window_get_deletable(window);
  GtkSettings* settings = gtk_settings_get_default();
  // Stays FALSE when there are no settings, which reports "light".
  gboolean dark = FALSE;
  if (settings) g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  s.theme = dark ? "dark" : "light";
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GListModel* monitors = gdk_display_get_monitors(display);
  for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
    auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, i));
    s.monitors.push_back(monitor_info(monitor));
    // GTK 4 names no primary monitor, so the first in the list is reported as such; an empty list
    // leaves it unset.
    if (i == 0) s.primary_monitor = s.monitors.back();
    // g_list_model_get_item hands over a reference, to be dropped on each pass.
    g_object_unref(monitor);
  }
  // The surface is null until the window is realized; current_monitor and minimized then keep
  // their defaults.
  if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window))) {
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface))
      s.current_monitor = monitor_info(monitor);
    s.minimized =
        (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
  }
  return s;
}

}  // namespace shell::gtk
