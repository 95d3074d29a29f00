#pragma once

// When the application's page cannot be shown: a failed load of its own
// addresses, a page whose process ended or stopped answering, and the
// network coming back. The view's state decides; this carries it out.

#include <webkit/webkit.h>

namespace shell::gtk {

class View;

namespace recovery {

// A failed load of the top document that the policy let through: true when
// the program's page answers it.
bool load_failed(View& view, const char* uri, const GError* error);
// Shown, never passed: no exception is made for the certificate.
bool certificate_failed(View& view, const char* uri, GTlsCertificateFlags errors);
void process_ended(View& view, WebKitWebProcessTerminationReason reason);
void responsiveness_changed(View& view);
// The view's address changed, within its document or with a new one.
void address_changed(View& view);
void document_committed(View& view);
// The system's network monitor, for the view's lifetime.
void watch_network(View& view);

}  // namespace recovery
}  // namespace shell::gtk
