// A close request goes to the page first (webkit_web_view_try_close): the
// engine runs the document's `beforeunload`, shows its own question if the
// page asks, and emits the view's "close" once the page lets it go. The
// engine says nothing when the user stays; a round trip to the page after
// the attempt tells when the attempt is over, so that the next request is
// put to the page again rather than lost.

#include "shell/gtk/closing.h"

#include <webkit/webkit.h>

#include "shell/gtk/view.h"
#include "shell/log.h"

namespace shell::gtk {
namespace {

// A world of its own, so that nothing of the page's sees the round trip.
constexpr const char* kWorld = "velmora-close";

struct Closing {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // A close was put to the page and its answer has not come back.
  bool asked = false;
  GCancellable* cancellable = g_cancellable_new();

  ~Closing() {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    g_signal_handlers_disconnect_by_data(view, this);
    g_object_unref(view);
  }
};

// The page's process runs the engine's messages in order: this script's
// answer comes once the page has answered the close put before it.
void attempt_over(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) g_object_unref(value);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled) return;  // the window, and `data` with it, has gone
  static_cast<Closing*>(data)->asked = false;
}

gboolean on_close_request(GtkWindow* window, gpointer data) {
  auto* c = static_cast<Closing*>(data);
  if (!c->asked) {
    c->asked = true;
    log::debug("close asked of the page");
    // Emits "close" at once when the page has no process to ask.
    webkit_web_view_try_close(c->view);
    if (c->asked)
      webkit_web_view_evaluate_javascript(c->view, "0", -1, kWorld, nullptr, c->cancellable,
                                          attempt_over, c);
    return TRUE;
  }
  // A page that cannot answer does not keep the window: the user asked
  // twice, as a browser's tab closes over a hung page.
  if (!webkit_web_view_get_is_web_process_responsive(c->view)) {
    log::debug("close asked again of a page that does not answer: closing");
    gtk_window_destroy(window);
    return TRUE;
  }
  // Otherwise the page's question for the first request is up (or its
  // answer on the way): that answer serves this request too, and no second
  // question is stacked behind it.
  log::debug("close asked again while the page answers the last one");
  return TRUE;
}

// Also emitted for a page's own window.close(): that alone does not close
// the program's window, as in the Windows program.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* c = static_cast<Closing*>(data);
  if (!c->asked) return;
  log::debug("the page let the window close");
  gtk_window_destroy(c->window);
}

}  // namespace

void close_through_page(GtkWindow* window, View& view) {
  auto* c = new Closing;
  c->window = window;
  c->view = WEBKIT_WEB_VIEW(g_object_ref(view.widget()));
  g_object_set_data_full(G_OBJECT(window), "velmora-closing", c,
                         [](gpointer p) { delete static_cast<Closing*>(p); });
  g_signal_connect(window, "close-request", G_CALLBACK(on_close_request), c);
  g_signal_connect(c->view, "close", G_CALLBACK(on_view_close), c);
}

}  // namespace shell::gtk
