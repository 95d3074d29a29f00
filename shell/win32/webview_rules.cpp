/*
 * Prepares what the WebView2 side needs as plain text: document scripts limited to the top frame,
 * the bridge's relay script, and the addresses, filter, reason phrases and header block used to
 * answer requests on the local origin. The functions hold no state and touch no COM, so they can
 * be called in any order. Bad input is dropped or answered with an empty result.
 */
#include "shell/win32/webview_rules.h"

#include <algorithm>

#include "shell/bridge/bridge.h"
#include "shell/url/url.h"

namespace shell::win32 {

std::string top_document_only(std::string_view script) {
  // window.top cannot be redefined by a page, so a frame never passes.
  std::string wrapped = "if (window.top === window) {\n";
  wrapped += script;
  // The newline before the brace matters: a script ending in a // comment would otherwise swallow
  // the brace and fail to parse.
  wrapped += "\n}\n";
  return wrapped;
}

std::vector<std::string> document_scripts(const std::vector<DocumentScript>& scripts) {
  std::vector<std::string> out;
  out.reserve(scripts.size());
  for (const auto& s : scripts)
    out.push_back(s.top_frame_only ? top_document_only(s.source) : s.source);
  return out;
}

// The relay swaps the page's call id for its own and keeps the pair in `calls`. With a base of 5 *
// 2^32 the first call goes out as 5 * 2^32 + 1. A reply removes its entry, so a second reply with
// that id, or an unknown one, is ignored.
std::string_view relay_script() {
  return R"js((() => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  // Taken now, before any script of the page can replace them.
  const post = webview.postMessage.bind(webview);
  const listen = webview.addEventListener.bind(webview);
  // Ids below 2^53, so that they survive JSON on both sides.
  const base = (1 + Math.floor(Math.random() * 0xFFFFE)) * 0x100000000;
  let next = 0;
  const calls = new Map();
  const answer = (text) => document.dispatchEvent(
      new CustomEvent('velmora-bridge-reply', {detail: text}));
  listen('message', (event) => {
    if (typeof event.data !== 'string') return;
    let reply;
    try { reply = JSON.parse(event.data); } catch (e) { return; }
    if (!reply || typeof reply !== 'object' || !calls.has(reply.id)) return;
    const id = calls.get(reply.id);
    calls.delete(reply.id);
    reply.id = id;
    answer(JSON.stringify(reply));
  });
  document.addEventListener('velmora-bridge-call', (event) => {
    let call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    const id = base + (++next % 0x100000000);
    let message;
    try {
      message = JSON.stringify({id, cmd: call.cmd, args: call.args, url: document.URL});
    } catch (e) {
      answer(JSON.stringify({id: call.id, error: 'arguments are not JSON: ' + e}));
      return;
    }
    calls.set(id, call.id);
    try {
      post(message);
    } catch (e) {
      calls.delete(id);
      answer(JSON.stringify({id: call.id, error: String(e)}));
    }
  });
})();
)js";
}

std::optional<std::string> local_request_url(std::string_view request_uri) {
  auto u = url::Url::parse(request_uri);
  if (!u || !local::is_local_origin(*u)) return std::nullopt;
  std::string own = local::origin_own_form();
  own += u->path();
  // Tests for presence, not length: a query that is present but empty still gets its question
  // mark.
  if (auto q = u->query()) own += "?" + std::string(*q);
  if (auto f = u->fragment()) own += "#" + std::string(*f);
  return own;
}

std::string local_request_filter() {
  return local::origin() + "/*";
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 500:
      return "Internal Server Error";
    // An unlisted status, such as 206, gets an empty phrase.
    default:
      return "";
  }
}

namespace {

bool token_char(char c) {
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above the
  // range.
  return c > 0x20 && c < 0x7F && kSeparators.find(c) == std::string_view::npos;
}

bool valid_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, token_char);
}

bool valid_value(std::string_view value) {
  return std::ranges::none_of(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

}  // namespace

std::string response_headers(const local::Response& response) {
  std::string out;
  for (const auto& [name, value] : response.headers) {
    if (!valid_name(name) || !valid_value(value)) continue;
    // The separator goes before a kept header, so a skipped one leaves no blank line.
    if (!out.empty()) out += '\n';
    out += name;
    out += ": ";
    out += value;
  }
  return out;
}

}  // namespace shell::win32
