// When the application's page cannot be shown: a failed load of its hosts
// and the end of the page's process, turned into the error page or a
// reload as the shared recovery rule says; and the retry the system's
// network monitor brings.

#include <chrono>

#include "shell/gtk/error_page.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/user_texts.h"
#include "shell/log.h"
#include "shell/recovery.h"

namespace shell::gtk {
namespace {

constexpr const char* kFailuresKey = "velmora-failures";

struct Failures {
  RecoveryBudget budget{kPageRecovery};
  bool coming = false;  // the error page is on its way
  bool shown = false;   // the document is the error page
  LoadFailure kind = LoadFailure::other;
};

Failures& failures(WebKitWebView* view) {
  auto* f = static_cast<Failures*>(g_object_get_data(G_OBJECT(view), kFailuresKey));
  if (!f) {
    f = new Failures;
    g_object_set_data_full(G_OBJECT(view), kFailuresKey, f,
                           [](gpointer p) { delete static_cast<Failures*>(p); });
  }
  return *f;
}

// Only the application's own addresses on the web get the page; the rest
// never load in the window.
bool is_application(WebKitWebView* view, const char* uri) {
  WebviewEvents* events = events_of(view);
  if (!events || !uri) return false;
  auto u = url::Url::parse(uri);
  return u && (u->scheme() == "http" || u->scheme() == "https") && events->loads(uri);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  Failures& f = failures(view);
  f.shown = f.coming;
  f.coming = false;
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, char* uri, GError* error, gpointer) {
  auto kind = network_failure(error);
  if (!kind || !is_application(view, uri)) return FALSE;
  show_error_page(view, *kind, error->message, uri);
  return TRUE;
}

// Shown, never passed: no exception is made for the certificate.
gboolean on_tls_errors(WebKitWebView* view, char* uri, GTlsCertificate*,
                       GTlsCertificateFlags errors, gpointer) {
  if (!is_application(view, uri)) return FALSE;
  char* flags = g_flags_to_string(G_TYPE_TLS_CERTIFICATE_FLAGS, errors);
  show_error_page(view, LoadFailure::certificate, flags, uri);
  g_free(flags);
  return TRUE;
}

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return user_texts::kProcessCrashed;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return user_texts::kProcessOutOfMemory;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      break;
  }
  return user_texts::kProcessTerminated;
}

void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                           gpointer) {
  if (gtk_widget_in_destruction(GTK_WIDGET(view))) return;
  // The document is gone with its process, and with it what it registered;
  // answers still on their way to it are dropped.
  if (WebviewEvents* events = events_of(view)) events->document_created();
  Failures& f = failures(view);
  f.shown = false;
  const Recovery r = f.budget.on_failure(EngineFailure::page_exited, RecoveryBudget::Clock::now());
  const char* uri = webkit_web_view_get_uri(view);
  log::debug(std::string("the page's process ended (") + reason_text(reason) +
             "): " + (r == Recovery::reload ? "reloading" : "showing the error page"));
  if (r == Recovery::reload) {
    webkit_web_view_reload(view);
  } else {
    show_error_page(view, LoadFailure::process_ended, reason_text(reason),
                    uri ? uri : "about:blank");
  }
}

// A page that failed for want of the network is tried again when the
// system says the network is there; an ended process is the user's to
// retry.
void on_network_changed(GNetworkMonitor*, gboolean available, gpointer view_ptr) {
  auto* view = WEBKIT_WEB_VIEW(view_ptr);
  const Failures& f = failures(view);
  if (!available || !f.shown || f.kind == LoadFailure::process_ended) return;
  log::debug("the network is back: trying the page again");
  webkit_web_view_reload(view);
}

}  // namespace

void show_error_page(WebKitWebView* view, LoadFailure kind, const std::string& detail,
                     const std::string& uri) {
  Failures& f = failures(view);
  f.coming = true;
  f.kind = kind;
  const char* product = g_get_application_name();
  const std::string html = error_page_html(kind, detail, product ? product : "");
  webkit_web_view_load_alternate_html(view, html.c_str(), uri.c_str(), uri.c_str());
}

bool error_page_shown(WebKitWebView* view) {
  return failures(view).shown;
}

void watch_failures(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), nullptr);
  // The system's own monitor; gone from it with the view.
  g_signal_connect_object(g_network_monitor_get_default(), "network-changed",
                          G_CALLBACK(on_network_changed), view, G_CONNECT_DEFAULT);
}

}  // namespace shell::gtk
