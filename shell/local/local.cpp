#include "shell/local/local.h"

#include "shell/local/assets.h"
#include "shell/local/sniff.h"
#include "shell/platform/paths.h"

namespace shell::local {
namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string origin_own_form() {
  return std::string(kScheme) + "://" + std::string(kLoopbackHost);
}

std::string http_form_host() {
  return std::string(kScheme) + "." + std::string(kLoopbackHost);
}

std::string origin_http_form(bool https) {
  return std::string(https ? "https" : "http") + "://" + http_form_host();
}

std::string origin() {
  return served_in_http_form() ? origin_http_form() : origin_own_form();
}

bool is_local_origin(const url::Url& u) {
  if (u.port()) return false;
  if (served_in_http_form()) return u.scheme() == "http" && u.host() == http_form_host();
  return u.scheme() == kScheme && u.host() == kLoopbackHost;
}

std::string_view content_type(std::string_view path, std::span<const std::uint8_t> bytes) {
  auto dot = path.rfind('.');
  const std::string suffix =
      ascii_lower(dot == std::string_view::npos ? path : path.substr(dot + 1));
  struct Entry {
    std::string_view suffix, type;
  };
  static constexpr Entry kBySuffix[] = {
      {"css", "text/css"},          {"less", "text/css"},
      {"sass", "text/css"},         {"styl", "text/css"},
      {"csv", "text/csv"},          {"html", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"json", "application/json"}, {"jsonld", "application/ld+json"},
      {"svg", "image/svg+xml"},     {"txt", "text/plain"},
  };
  for (const auto& e : kBySuffix)
    if (suffix == e.suffix) return e.type;

  if (auto sniffed = sniff(bytes); sniffed && *sniffed != "text/plain") return *sniffed;

  static constexpr Entry kFallback[] = {
      {"bin", "application/octet-stream"},
      {"ico", "image/vnd.microsoft.icon"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
  };
  for (const auto& e : kFallback)
    if (suffix == e.suffix) return e.type;
  return "text/html";
}

std::string window_origin(const url::Url& created_with) {
  const std::string_view scheme = created_with.scheme();
  const bool own_form = scheme == kScheme && created_with.host() == kLoopbackHost;
  if ((own_form && !created_with.port()) || is_local_origin(created_with)) return origin();
  if (scheme == "data") return "null";
  if (scheme == "http" || scheme == "https") return created_with.origin().serialize();
  std::string origin = "http://";
  origin.append(scheme).append(".").append(kLoopbackHost);
  return origin;
}

std::string_view Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return {};
}

std::string asset_key(std::string_view path) {
  const std::string_view separators = platform::path_separators();
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(separators, start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  return key;
}

Response handle_request(const AssetTable& table, std::string_view request_url,
                        std::string_view origin) {
  // 1. Cut off the query and the fragment.
  std::string_view text = request_url.substr(0, request_url.find_first_of("?#"));
  // 2. The path after the local origin, if the URL names it.
  std::string_view path;
  const std::string prefix = origin_own_form();
  if (text.size() > prefix.size() && text.substr(0, prefix.size()) == prefix)
    path = text.substr(prefix.size());
  // 3. One trailing "/" goes.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // 4. Percent-decoded, as UTF-8.
  std::string decoded = url::utf8_decode_lossy(url::percent_decode(path));
  // 5. The bare origin means the index; otherwise one leading "/" goes.
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }

  // 6. The candidate keys, in order.
  const std::string candidates[] = {asset_key(decoded), asset_key(decoded + ".html"),
                                    asset_key(decoded + "/index.html"), asset_key("index.html")};
  for (const auto& key : candidates) {
    auto bytes = lookup_asset(table, key);
    if (!bytes) continue;
    Response r;
    // 8. Typed by the path, not by the key that hit.
    std::string type(content_type(decoded, *bytes));
    // 9. HTML is served as UTF-8 text.
    if (ends_with(key, ".html")) {
      std::string text_bytes = url::utf8_decode_lossy(
          std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      bytes->assign(text_bytes.begin(), text_bytes.end());
    }
    r.headers = {{"Access-Control-Allow-Origin", std::string(origin)}, {"Content-Type", type}};
    r.body = std::move(*bytes);
    return r;
  }

  // 7. Nothing hit.
  return failure_response(origin, "asset not found: " + decoded);
}

Response preflight_response(std::string_view origin) {
  Response r;
  r.status = 204;
  r.headers = {{"Access-Control-Allow-Origin", std::string(origin)},
               {"Access-Control-Allow-Methods", std::string(kAllowedMethods)},
               {"Access-Control-Allow-Headers", std::string(kAllowedHeaders)}};
  return r;
}

Response failure_response(std::string_view origin, std::string_view text) {
  Response r;
  r.status = 500;
  r.headers = {{"Access-Control-Allow-Origin", std::string(origin)},
               {"Content-Type", "text/plain"}};
  r.body.assign(text.begin(), text.end());
  return r;
}

}  // namespace shell::local
