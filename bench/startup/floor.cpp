// The engine floor: one GTK 4 window of the program's size holding one
// WebKitGTK 6.0 web view on the address given, and nothing else. The start-up
// bench measures the program against it.
//   velmora-startup-floor <url>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>

namespace {

void on_destroy(GtkWidget*, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <url>\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), loop);
  gtk_window_present(GTK_WINDOW(window));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
