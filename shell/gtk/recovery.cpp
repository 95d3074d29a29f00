// The engine's failures under a web view, put to the view's shared state:
// its recovery budget says reload or show the failure, its own-page rule
// which failed loads get the program's page, and whether the network's
// return retries it.

#include "shell/gtk/recovery.h"

#include <string>

#include "shell/gtk/error_page.h"
#include "shell/gtk/user_texts.h"
#include "shell/gtk/view.h"
#include "shell/log.h"

namespace shell::gtk::recovery {
namespace {

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return i18n::tr(user_texts::kProcessCrashed);
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return i18n::tr(user_texts::kProcessOutOfMemory);
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      break;
  }
  return i18n::tr(user_texts::kProcessTerminated);
}

void carry_out(View& view, Recovery r, const char* why) {
  switch (r) {
    case Recovery::reload:
    case Recovery::rebuild:  // the engine starts a new process for the view's next load
      webkit_web_view_reload(view.widget());
      return;
    case Recovery::show:
    case Recovery::give_up: {
      const char* uri = webkit_web_view_get_uri(view.widget());
      show_error_page(view, LoadFailure::process_ended, why, uri ? uri : "about:blank");
      return;
    }
  }
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer widget) {
  View* view = View::of(WEBKIT_WEB_VIEW(widget));
  if (!available || !view || !view->state().network_back()) return;
  webkit_web_view_reload(view->widget());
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
  show_error_page(view, LoadFailure::certificate, flags, uri);
  g_free(flags);
  return true;
}

void process_ended(View& view, WebKitWebProcessTerminationReason reason) {
  // A process that stopped answering was ended for its reload, already
  // counted.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && view.ending_unresponsive) {
    view.ending_unresponsive = false;
    return;
  }
  const Recovery r = view.state().engine_failed(EngineFailure::page_exited);
  log::debug(std::string("the page's process ended (") + reason_text(reason) + ")");
  carry_out(view, r, reason_text(reason));
}

// The engine says its page stopped answering; the page's state is kept
// until the view's state says otherwise.
void responsiveness_changed(View& view) {
  if (webkit_web_view_get_is_web_process_responsive(view.widget())) return;
  const Recovery r = view.state().engine_failed(EngineFailure::page_unresponsive);
  // A process that does not answer takes no reload: it is ended first, and
  // the reload starts a new one.
  if (r == Recovery::reload || r == Recovery::rebuild) {
    view.ending_unresponsive = true;
    webkit_web_view_terminate_web_process(view.widget());
  }
  carry_out(view, r, i18n::tr(user_texts::kProcessTerminated));
}

void watch_network(View& view) {
  // The system's own monitor; gone from it with the view.
  g_signal_connect_object(g_network_monitor_get_default(), "network-changed",
                          G_CALLBACK(on_network_changed), view.widget(), G_CONNECT_DEFAULT);
}

}  // namespace shell::gtk::recovery
