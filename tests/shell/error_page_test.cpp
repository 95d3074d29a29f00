/*
 * Checks how an engine error is sorted into the kinds of page failure the window shows, or into
 * none. A table pairs GLib and WebKit error domains and codes with the expected kind; each row is
 * turned into a real error object and passed to the function under test.
 */
#include <gtest/gtest.h>

#include "shell/gtk/error_page.h"

namespace {

using LoadFailure = shell::PageFailure;

// Which engine errors are the network's, and which the window keeps quiet
// about because they are its own decisions or no failure at all.
TEST(ErrorPage, OnlyTheNetworksFailuresAreShown) {
  // An error code has meaning only within its domain, so a row needs both. An empty kind means no
  // error page is shown.
  struct Case {
    GQuark domain;
    int code;
    std::optional<LoadFailure> kind;
  };
  constexpr int kContentBlocked = 104;
  // Several errors may share one kind: a resolver's temporary failure counts as host_not_found,
  // just like a missing host.
  const Case cases[] = {
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadFailure::refused},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, LoadFailure::timed_out},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailure::no_network},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, LoadFailure::no_network},
      {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, LoadFailure::host_not_found},
      {G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, LoadFailure::other},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::host_not_found},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailure::host_not_found},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, LoadFailure::certificate},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, LoadFailure::other},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, LoadFailure::other},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, std::nullopt},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, std::nullopt},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, std::nullopt},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, std::nullopt},
      {WEBKIT_POLICY_ERROR, kContentBlocked, std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
       std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, std::nullopt},
  };
  for (const auto& c : cases) {
    // The message is the same in each row, so only domain and code can decide the result.
    GError* error = g_error_new_literal(c.domain, c.code, "x");
    EXPECT_EQ(shell::gtk::network_failure(error), c.kind)
        << g_quark_to_string(c.domain) << " " << c.code;
    g_error_free(error);
  }
  // No error at all also counts as nothing to show.
  EXPECT_EQ(shell::gtk::network_failure(nullptr), std::nullopt);
}

}  // namespace
