#pragma once

// The local origin: where the shell serves content embedded in the program,
// and the rules by which it answers.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/context.h"
#include "shell/url/url.h"

namespace shell::local {

// The local-content scheme, named here and nowhere else.
inline constexpr std::string_view kScheme = "velmora";
// The special-use loopback name (RFC 6761).
inline constexpr std::string_view kLoopbackHost = "localhost";

// The local origin in the scheme's own form: "velmora://localhost".
std::string origin_own_form();
// Its http form, as engines without custom schemes reach it:
// "http://velmora.localhost" (https with the https option).
std::string origin_http_form(bool https = false);
// The host of the http form: "velmora.localhost".
std::string http_form_host();

// The local origin as this platform's engine reaches it: in the scheme's
// own form where the engine takes custom schemes, in the http form where it
// does not. This form and no other is local.
std::string origin();
bool is_local_origin(const url::Url& u);
// Which of the two forms this platform serves (the platform home says).
bool served_in_http_form();

// The content type for a path and its bytes.
std::string_view content_type(std::string_view path, std::span<const std::uint8_t> bytes);

// The origin a web view answers local requests for, from the URL it was
// created with: the local origin for a URL on it, "null" for data URLs,
// scheme://host[:port] for http(s), the http form of the scheme's origin
// otherwise.
std::string window_origin(const url::Url& created_with);

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;

  std::string_view header(std::string_view name) const;
};

// Answers one request for the local origin from the table alone.
Response handle_request(const AssetTable& table, std::string_view request_url,
                        std::string_view window_origin);

// What the local origin allows a page of another origin: the methods its
// handler answers and the request headers it takes. A CORS preflight
// (OPTIONS) is answered with them, and nothing else.
inline constexpr std::string_view kAllowedMethods = "GET, HEAD, POST, OPTIONS";
inline constexpr std::string_view kAllowedHeaders = "Content-Type";
Response preflight_response(std::string_view window_origin);

// The plain-text 500 that answers a request nothing else could answer.
Response failure_response(std::string_view window_origin, std::string_view text);

// The asset key for a path: segments split at "/" (on Windows also "\"),
// empty and "." segments dropped, ".." kept, each joined with a leading "/".
std::string asset_key(std::string_view path);

}  // namespace shell::local
