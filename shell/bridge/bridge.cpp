#include "shell/bridge/bridge.h"

#include "shell/local/local.h"
#include "shell/url/url.h"

namespace shell::bridge {
namespace {

using nlohmann::json;

// Stops parsing past kMaxDepth instead of building the structure.
bool within_depth(std::string_view message) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : message) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

Result<Request, DecodeError> decode(std::string_view message) {
  if (message.size() > kMaxMessageBytes)
    return fail(DecodeError{std::nullopt, "bridge message of " + std::to_string(message.size()) +
                                              " bytes is over the limit of " +
                                              std::to_string(kMaxMessageBytes)});
  if (!within_depth(message))
    return fail(DecodeError{
        std::nullopt, "bridge message nests deeper than " + std::to_string(kMaxDepth) + " levels"});
  json doc = json::parse(message, nullptr, false);
  if (doc.is_discarded()) return fail(DecodeError{std::nullopt, "bridge message is not JSON"});
  if (!doc.is_object()) return fail(DecodeError{std::nullopt, "bridge message is not an object"});

  Request r;
  auto id = doc.find("id");
  if (id == doc.end() || !id->is_number_unsigned())
    return fail(DecodeError{std::nullopt, "bridge message has no call id"});
  r.id = id->get<std::uint64_t>();

  auto cmd = doc.find("cmd");
  if (cmd == doc.end() || !cmd->is_string())
    return fail(DecodeError{r.id, "bridge message names no command"});
  r.command = cmd->get<std::string>();

  auto args = doc.find("args");
  if (args != doc.end() && !args->is_null()) {
    if (!args->is_object())
      return fail(DecodeError{r.id, "arguments of " + r.command + " are not an object"});
    r.args = std::move(*args);
  }
  auto url = doc.find("url");
  if (url == doc.end() || !url->is_string())
    return fail(DecodeError{r.id, "bridge message carries no document address"});
  r.document_url = url->get<std::string>();
  return r;
}

std::string encode_result(std::uint64_t id, const json& value) {
  return json{{"id", id}, {"result", value}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string encode_error(std::optional<std::uint64_t> id, std::string_view text) {
  json reply{{"error", text}};
  reply["id"] = id ? json(*id) : json(nullptr);
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

acl::CallOrigin origin_of(std::string_view document_url) {
  auto u = url::Url::parse(document_url);
  if (u) {
    const bool own_form = u->scheme() == local::kScheme && u->host() == local::kLoopbackHost;
    const bool http_form = (u->scheme() == "http" || u->scheme() == "https") &&
                           u->host() == local::http_form_host() && !u->port();
    if (own_form || http_form) return acl::CallOrigin::local();
  }
  return acl::CallOrigin::remote(std::string(document_url));
}

std::string_view page_script() {
  return R"js((() => {
  if (window.__VELMORA_BRIDGE__) return;
  let next = 1;
  const pending = new Map();
  document.addEventListener('velmora-bridge-reply', (event) => {
    let reply;
    try { reply = JSON.parse(event.detail); } catch (e) { return; }
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if ('error' in reply) call.reject(reply.error); else call.resolve(reply.result);
  });
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, {resolve, reject});
    document.dispatchEvent(new CustomEvent('velmora-bridge-call',
        {detail: JSON.stringify({id, cmd, args})}));
  });
  // Callbacks that native code calls back, such as event listeners.
  let nextCallback = 1;
  const callbacks = new Map();
  const callback = (fn) => { const id = nextCallback++; callbacks.set(id, fn); return id; };
  const __event = (id, data) => { const fn = callbacks.get(id); if (fn) fn(data); };
  Object.defineProperty(window, '__VELMORA_BRIDGE__', {
    value: Object.freeze({invoke, callback, __event}),
    enumerable: false, configurable: false, writable: false});
})();
)js";
}

std::string_view relay_script() {
  return R"js((() => {
  const handler = window.webkit.messageHandlers.velmora;
  document.addEventListener('velmora-bridge-call', (event) => {
    let call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    const answer = (text) => document.dispatchEvent(
        new CustomEvent('velmora-bridge-reply', {detail: text}));
    let message;
    try {
      message = JSON.stringify({id: call.id, cmd: call.cmd, args: call.args, url: document.URL});
    } catch (e) {
      answer(JSON.stringify({id: call.id, error: 'arguments are not JSON: ' + e}));
      return;
    }
    handler.postMessage(message).then(answer,
        (e) => answer(JSON.stringify({id: call.id, error: String(e)})));
  });
})();
)js";
}

}  // namespace shell::bridge
