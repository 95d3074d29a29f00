#pragma once

// The window's own page for a load of the application that failed, shown
// in place of the engine's line of text, with a way to try again.

#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <string_view>

namespace shell::gtk {

enum class LoadFailure {
  no_network,
  host_not_found,
  refused,
  timed_out,
  certificate,
  process_ended,
  other,
};

// What a failed load's error is, or nothing when it is not a failure of
// the network to show: a cancelled or interrupted load, a refusal of the
// window's own rules, an address the engine cannot show.
std::optional<LoadFailure> network_failure(const GError* error);

// The page: in the start page's language and look, `product` as its
// heading, one sentence for `kind`, `detail` (the engine's text) in small
// type, and a button that reloads the failed address.
std::string error_page_html(LoadFailure kind, std::string_view detail, std::string_view product);

// Text made safe for an element's content or an attribute's value.
std::string html_escape(std::string_view text);

class View;

// Shows the page in `view` for the failed `uri`, which stays the view's
// address, so that a reload retries it; the view's state learns that its
// next document is the program's own.
void show_error_page(View& view, LoadFailure kind, const std::string& detail,
                     const std::string& uri);

}  // namespace shell::gtk
