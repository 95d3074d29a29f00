// The error page: when it is shown, and what the engine's errors are.

#include "shell/gtk/error_page.h"

#include "shell/gtk/view.h"

namespace shell::gtk {

std::optional<PageFailure> network_failure(const GError* error) {
  if (!error) return std::nullopt;
  if (error->domain == G_RESOLVER_ERROR) return PageFailure::host_not_found;
  if (error->domain == G_TLS_ERROR) return PageFailure::certificate;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return std::nullopt;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return PageFailure::no_network;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return PageFailure::host_not_found;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return PageFailure::refused;
      case G_IO_ERROR_TIMED_OUT:
        return PageFailure::timed_out;
      default:
        return PageFailure::other;
    }
  }
  if (error->domain == WEBKIT_NETWORK_ERROR &&
      (error->code == WEBKIT_NETWORK_ERROR_TRANSPORT || error->code == WEBKIT_NETWORK_ERROR_FAILED))
    return PageFailure::other;
  // Cancelled loads, unknown schemes, missing files, the policy's and the
  // content rules' refusals, interrupted frame loads: not the network's.
  return std::nullopt;
}

void show_error_page(View& view, PageFailure kind, const std::string& detail,
                     const std::string& uri) {
  const std::string html = own_page_html(view.state().own_page(kind, detail, uri));
  // The failed address stays the document's, so that the engine's history
  // and the window's title name it.
  webkit_web_view_load_alternate_html(view.widget(), html.c_str(), uri.c_str(), uri.c_str());
}

}  // namespace shell::gtk
