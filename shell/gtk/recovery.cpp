// The engine's failures under a web view, put to the view's shared state:
// it says reload, build again or show the program's page after a page's
// process ended, when to ask about a page that does not answer, which
// failed loads get the program's page, and when that page tries again.

#include "shell/gtk/recovery.h"

#include <string>

#include "shell/gtk/bars.h"
#include "shell/gtk/error_page.h"
#include "shell/gtk/view.h"
#include "shell/i18n.h"
#include "shell/log.h"

namespace shell::gtk {

// The window's question about a page that does not answer, above the page.
struct HangQuestion {
  GtkWidget* bar = nullptr;
  guint ask_again = 0;  // a check once the wait the user chose is over
  ~HangQuestion() {
    if (ask_again) g_source_remove(ask_again);
  }
};

namespace recovery {
namespace {

using i18n::tr;

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return tr("The page's process crashed.");
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return tr("The page went over its memory limit.");
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      break;
  }
  return tr("The page's process was ended.");
}

void load_last_address(View& view) {
  webkit_web_view_load_uri(view.widget(), view.state().last_address().c_str());
}

void show_question(View& view);

void hide_question(View& view) {
  if (!view.hang_question) return;
  if (view.hang_question->ask_again) g_source_remove(view.hang_question->ask_again);
  view.hang_question->ask_again = 0;
  gtk_widget_set_visible(view.hang_question->bar, FALSE);
}

void on_wait(GtkButton*, gpointer widget) {
  View* view = View::of(WEBKIT_WEB_VIEW(widget));
  if (!view || !view->hang_question) return;
  view->state().hang_wait();
  gtk_widget_set_visible(view->hang_question->bar, FALSE);
  // The engine says nothing more while the page stays hung: look again
  // once the wait is over.
  if (view->hang_question->ask_again) g_source_remove(view->hang_question->ask_again);
  view->hang_question->ask_again = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(Hang::kAskAgainAfter.count()),
      [](gpointer w) -> gboolean {
        View* v = View::of(WEBKIT_WEB_VIEW(w));
        if (!v || !v->hang_question) return G_SOURCE_REMOVE;
        v->hang_question->ask_again = 0;
        if (!webkit_web_view_get_is_web_process_responsive(v->widget()) &&
            v->state().page_unresponsive())
          show_question(*v);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(widget), g_object_unref);
}

void on_reload(GtkButton*, gpointer widget) {
  View* view = View::of(WEBKIT_WEB_VIEW(widget));
  if (!view) return;
  (void)view->state().page_responsive();
  hide_question(*view);
  // A process that does not answer takes no reload: it is ended first,
  // which is no crash, and the load starts a new one.
  view->ending_unresponsive = true;
  webkit_web_view_terminate_web_process(view->widget());
  load_last_address(*view);
}

GtkWidget* make_question(View& view) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_name(bar, "hang-question");
  GtkWidget* text = gtk_label_new(tr("This page is not responding. Wait for it, or reload it?"));
  gtk_widget_set_name(text, "hang-question-text");
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_widget_set_hexpand(text, TRUE);
  GtkWidget* wait = gtk_button_new_with_label(tr("Wait"));
  gtk_widget_set_name(wait, "hang-wait");
  GtkWidget* reload = gtk_button_new_with_label(tr("Reload"));
  gtk_widget_set_name(reload, "hang-reload");
  gtk_box_append(GTK_BOX(bar), text);
  gtk_box_append(GTK_BOX(bar), wait);
  gtk_box_append(GTK_BOX(bar), reload);
  g_signal_connect_object(wait, "clicked", G_CALLBACK(on_wait), view.widget(), G_CONNECT_DEFAULT);
  g_signal_connect_object(reload, "clicked", G_CALLBACK(on_reload), view.widget(),
                          G_CONNECT_DEFAULT);
  style_bar(bar);
  follow_language(bar);
  return bar;
}

void show_question(View& view) {
  if (!view.hang_question) {
    GtkWidget* parent = gtk_widget_get_parent(view.gtk_widget());
    if (!parent) return;
    auto* q = new HangQuestion;
    q->bar = make_question(view);
    // Above the page, in the view's own column.
    gtk_widget_insert_before(q->bar, parent, view.gtk_widget());
    view.hang_question = Part<HangQuestion>(q, [](HangQuestion* p) { delete p; });
  }
  gtk_widget_set_visible(view.hang_question->bar, TRUE);
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer widget) {
  View* view = View::of(WEBKIT_WEB_VIEW(widget));
  if (!available || !view || !view->state().network_back()) return;
  // As the page's own button does: "trying…" on the page, then the load.
  webkit_web_view_evaluate_javascript(view->widget(), "document.getElementById('retry').click();",
                                      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

bool load_failed(View& view, const char* uri, const GError* error) {
  auto kind = network_failure(error);
  if (!kind || !uri || !view.state().failure_gets_own_page(uri)) return false;
  show_error_page(view, *kind, error->message, uri);
  return true;
}

bool certificate_failed(View& view, const char* uri, GTlsCertificateFlags errors) {
  if (!uri || !view.state().failure_gets_own_page(uri)) return false;
  char* flags = g_flags_to_string(G_TYPE_TLS_CERTIFICATE_FLAGS, errors);
  show_error_page(view, PageFailure::certificate, flags, uri);
  g_free(flags);
  return true;
}

void process_ended(View& view, WebKitWebProcessTerminationReason reason) {
  // A process that stopped answering was ended for its reload at the
  // user's word: no crash.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && view.ending_unresponsive) {
    view.ending_unresponsive = false;
    return;
  }
  hide_question(view);
  const Recovery r = view.state().engine_failed(EngineFailure::page_exited);
  log::debug(std::string("the page's process ended (") + reason_text(reason) + ")");
  switch (r) {
    case Recovery::reload:
    case Recovery::rebuild:  // the engine starts a new process for the view's next load
      load_last_address(view);
      return;
    case Recovery::show:
      show_error_page(view, PageFailure::process_ended, reason_text(reason),
                      view.state().last_address());
      return;
  }
}

// The engine says whether its page answers; a page that does not is
// waited for, and the user asked.
void responsiveness_changed(View& view) {
  if (webkit_web_view_get_is_web_process_responsive(view.widget())) {
    if (view.state().page_responsive()) hide_question(view);
    return;
  }
  if (view.state().page_unresponsive()) show_question(view);
}

void address_changed(View& view) {
  if (const char* uri = webkit_web_view_get_uri(view.widget())) view.state().address_changed(uri);
}

void document_committed(View& view) {
  // A new document answers; the question was about the last one.
  hide_question(view);
}

void watch_network(View& view) {
  // The system's own monitor; gone from it with the view.
  g_signal_connect_object(g_network_monitor_get_default(), "network-changed",
                          G_CALLBACK(on_network_changed), view.widget(), G_CONNECT_DEFAULT);
}

}  // namespace recovery
}  // namespace shell::gtk
