// The local origin: a scheme of our own, secure and CORS-enabled, answered
// from the embedded asset table by the shared handler.

#include "shell/gtk/local_scheme.h"

#include <string>

#include "shell/gtk/view.h"

namespace shell::gtk {
namespace {

void on_local_request(WebKitURISchemeRequest* request, gpointer) {
  View* view = View::of(webkit_uri_scheme_request_get_web_view(request));
  if (!view) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such web view");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  local::Response r = view->state().local_request(webkit_uri_scheme_request_get_uri(request));

  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response,
                                              std::string(r.header("Content-Type")).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_local_scheme() {
  // The default context is the process's, and outlives a run of the loop:
  // the scheme is registered with it once (its handler keeps no state).
  static bool registered = false;
  if (registered) return;
  registered = true;
  WebKitWebContext* context = webkit_web_context_get_default();
  const std::string scheme(local::kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_local_request, nullptr,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace shell::gtk
