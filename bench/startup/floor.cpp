// The engine floor: one GTK 4 window of the program's size holding one
// WebKitGTK 6.0 web view on the address given, and nothing else. The start-up
// bench measures the program against it.
//   velmora-startup-floor [--engine-default] <url>
// By default it makes the program's renderer choice, the same way and at the
// same moments: with no GPU, GTK's software renderer and CPU painting in the
// web process, each unless the environment already chooses. --engine-default
// leaves both to GTK and the engine.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstring>

#include "shell/gtk/renderer_choice.h"

namespace {

bool renderer_chosen = false;
bool painting_chosen = false;

void choose_renderer() {
  const shell::gtk::RendererChoice made = shell::gtk::choose_renderer();
  renderer_chosen = made.renderer;
  painting_chosen = made.cpu_painting;
}

// The program takes its choices back once read (GTK's when the window is
// presented, the engine's when the web process reports a load), so that
// nothing it starts inherits them; the floor does the same work.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_STARTED || !painting_chosen) return;
  g_unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  painting_chosen = false;
}

void on_destroy(GtkWidget*, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main(int argc, char** argv) {
  const bool engine_default = argc == 3 && std::strcmp(argv[1], "--engine-default") == 0;
  if (argc != 2 && !engine_default) {
    std::fprintf(stderr, "usage: %s [--engine-default] <url>\n", argv[0]);
    return 2;
  }
  const char* url = argv[argc - 1];
  if (!engine_default) choose_renderer();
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
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_window_present(GTK_WINDOW(window));
  if (renderer_chosen) {
    g_unsetenv("GSK_RENDERER");
    renderer_chosen = false;
  }
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
