// The error page: what it says and when it is shown.

#include "shell/gtk/error_page.h"

#include "shell/gtk/user_texts.h"
#include "shell/gtk/view.h"

namespace shell::gtk {

std::optional<LoadFailure> network_failure(const GError* error) {
  if (!error) return std::nullopt;
  if (error->domain == G_RESOLVER_ERROR) return LoadFailure::host_not_found;
  if (error->domain == G_TLS_ERROR) return LoadFailure::certificate;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return std::nullopt;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadFailure::no_network;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailure::host_not_found;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailure::refused;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailure::timed_out;
      default:
        return LoadFailure::other;
    }
  }
  if (error->domain == WEBKIT_NETWORK_ERROR &&
      (error->code == WEBKIT_NETWORK_ERROR_TRANSPORT || error->code == WEBKIT_NETWORK_ERROR_FAILED))
    return LoadFailure::other;
  // Cancelled loads, unknown schemes, missing files, the policy's and the
  // content rules' refusals, interrupted frame loads: not the network's.
  return std::nullopt;
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

const char* sentence(LoadFailure kind) {
  namespace t = user_texts;
  switch (kind) {
    case LoadFailure::no_network:
      return i18n::tr(t::kNoNetwork);
    case LoadFailure::host_not_found:
      return i18n::tr(t::kHostNotFound);
    case LoadFailure::refused:
      return i18n::tr(t::kRefused);
    case LoadFailure::timed_out:
      return i18n::tr(t::kTimedOut);
    case LoadFailure::certificate:
      return i18n::tr(t::kCertificate);
    case LoadFailure::process_ended:
      return i18n::tr(t::kProcessEnded);
    case LoadFailure::other:
      break;
  }
  return i18n::tr(t::kOtherFailure);
}

}  // namespace

std::string error_page_html(LoadFailure kind, std::string_view detail, std::string_view product) {
  namespace t = user_texts;
  const std::string name = html_escape(product);
  // The button reloads: the document's address is the failed one, and a
  // reload goes through the window's navigation decisions like any other.
  // Only a retry after a network failure may come by itself.
  const bool by_itself = kind != LoadFailure::process_ended;
  return std::string("<!doctype html>\n<html lang=\"") + i18n::language_tag() + "\" dir=\"" +
         (i18n::right_to_left() ? "rtl" : "ltr") + R"html(">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>)html" +
         name + " — " + i18n::tr(t::kErrorTitle) + R"html(</title>
<style>
body { margin: 0; min-height: 100vh; display: grid; place-items: center; background: #f8fafc;
  color: #0f172a; font-family: system-ui, -apple-system, "Segoe UI", sans-serif; }
main { text-align: center; padding: 24px; max-width: 40em; }
a { color: #2563eb; }
button { font: inherit; color: #fff; background: #2563eb; border: 0; border-radius: 6px;
  padding: 8px 20px; cursor: pointer; }
small { display: block; margin-top: 16px; color: #475569; overflow-wrap: anywhere; }
</style>
</head>
<body>
<main>
<h1>)html" +
         name + R"html(</h1>
<p id="what">)html" +
         sentence(kind) + R"html(</p>
<p><button id="retry" type="button" onclick="location.reload()">)html" +
         i18n::tr(t::kRetry) + R"html(</button></p>
)html" +
         (by_itself ? std::string("<p>") + i18n::tr(t::kRetriesByItself) + "</p>\n"
                    : std::string()) +
         R"html(<small id="detail" dir="auto">)html" + html_escape(detail) + R"html(</small>
</main>
</body>
</html>
)html";
}

void show_error_page(View& view, LoadFailure kind, const std::string& detail,
                     const std::string& uri) {
  // Only a page that failed for want of the network is tried again by itself.
  view.state().own_page_coming(kind != LoadFailure::process_ended);
  const char* product = g_get_application_name();
  const std::string html = error_page_html(kind, detail, product ? product : "");
  webkit_web_view_load_alternate_html(view.widget(), html.c_str(), uri.c_str(), uri.c_str());
}

}  // namespace shell::gtk
