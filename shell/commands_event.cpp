// The "event" module: pages listen with a callback of the bridge's page
// script and emit to each other through the native side.

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/bridge/bridge.h"
#include "shell/commands.h"
#include "shell/events.h"

namespace shell {
namespace {

using nlohmann::json;

Result<std::string> event_arg(const CommandCall& c) {
  auto event = string_arg(c, "event");
  if (!event) return event;
  if (!EventBus::valid_name(*event))
    return invalid_args(c.command, "event",
                        R"(event names are letters, digits, "-", "/", ":" and "_")");
  return event;
}

// Delivers to each listener's page, if the document that listened is still
// shown; listeners whose document or window is gone go.
void deliver(const CommandCall& c, const std::vector<EventBus::Listener>& listeners,
             const std::string& event, const json& payload) {
  for (const auto& l : listeners) {
    json data{{"event", event}, {"id", l.id}, {"payload", payload}};
    std::string script = "window.__VELMORA_BRIDGE__.__event(" + std::to_string(l.handler) + ", " +
                         data.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
    if (!c.app.backend().run_page_script(l.window, std::move(script), l.document))
      c.app.events().unlisten(l.event, l.id);
  }
}

json payload_of(const CommandCall& c) {
  auto it = c.args.find("payload");
  return it == c.args.end() ? json(nullptr) : *it;
}

}  // namespace

void register_event_commands(CommandRegistry& r) {
  r.add("plugin:event|listen", [](const CommandCall& c) -> Result<json> {
    auto event = event_arg(c);
    if (!event) return fail(std::move(event).error());
    auto handler = uint_arg(c, "handler");
    if (!handler) return fail(std::move(handler).error());
    if (c.app.backend().closing()) return fail_with(std::string(texts::kClosing));
    // A document that is being replaced listens no more.
    auto events = c.app.backend().events_of(c.caller.window);
    if (!events || events->document() != c.caller.document)
      return fail_with(bridge::no_longer_shown(c.command));
    auto id = c.app.events().listen(*event, c.caller.window, c.caller.document, *handler);
    if (id) return json(*id);
    if (id.error() == EventBus::Refusal::full) return fail_with(EventBus::full_text());
    return fail_with(bridge::no_longer_shown(c.command));
  });
  r.add("plugin:event|unlisten", [](const CommandCall& c) -> Result<json> {
    auto event = event_arg(c);
    if (!event) return fail(std::move(event).error());
    auto id = uint_arg(c, "eventId");
    if (!id) return fail(std::move(id).error());
    c.app.events().unlisten(*event, *id);
    return json(nullptr);
  });
  r.add("plugin:event|emit", [](const CommandCall& c) -> Result<json> {
    auto event = event_arg(c);
    if (!event) return fail(std::move(event).error());
    deliver(c, c.app.events().listeners(*event), *event, payload_of(c));
    return json(nullptr);
  });
  r.add("plugin:event|emit_to", [](const CommandCall& c) -> Result<json> {
    auto target = string_arg(c, "target");
    if (!target) return fail(std::move(target).error());
    auto event = event_arg(c);
    if (!event) return fail(std::move(event).error());
    deliver(c, c.app.events().listeners(*event, *target), *event, payload_of(c));
    return json(nullptr);
  });
}

}  // namespace shell
