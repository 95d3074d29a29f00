#include "shell/commands.h"

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/platform/pointer.h"
#include "shell/version.h"

namespace shell {

using nlohmann::json;

void CommandRegistry::add(std::string identifier, CommandHandler handler) {
  handlers_[std::move(identifier)] = std::move(handler);
}

const CommandHandler* CommandRegistry::find(std::string_view identifier) const {
  auto it = handlers_.find(identifier);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::string not_provided_text(std::string_view command, std::string_view why) {
  std::string text = "Command " + std::string(command) + " is not provided by this shell";
  if (!why.empty()) text.append(": ").append(why);
  return text;
}

Failure<Error> invalid_args(std::string_view command, std::string_view name,
                            std::string_view what) {
  return fail_with("invalid args `" + std::string(name) + "` for command `" + std::string(command) +
                   "`: " + std::string(what));
}

namespace {

Failure<Error> invalid(const CommandCall& call, std::string_view name, std::string_view what) {
  return invalid_args(call.command, name, what);
}

const json* find_arg(const CommandCall& call, std::string_view name) {
  auto it = call.args.find(name);
  return it == call.args.end() ? nullptr : &*it;
}

}  // namespace

Result<std::string> string_arg(const CommandCall& call, std::string_view name) {
  const json* v = find_arg(call, name);
  if (!v || v->is_null()) return invalid(call, name, "missing required key " + std::string(name));
  if (!v->is_string()) return invalid(call, name, "expected a string");
  return v->get<std::string>();
}

Result<std::optional<std::string>> optional_string_arg(const CommandCall& call,
                                                       std::string_view name) {
  const json* v = find_arg(call, name);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return invalid(call, name, "expected a string");
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::uint64_t> uint_arg(const CommandCall& call, std::string_view name) {
  const json* v = find_arg(call, name);
  if (!v || v->is_null()) return invalid(call, name, "missing required key " + std::string(name));
  if (!v->is_number_unsigned()) return invalid(call, name, "expected an unsigned integer");
  return v->get<std::uint64_t>();
}

Result<double> number_arg(const CommandCall& call, std::string_view name) {
  const json* v = find_arg(call, name);
  if (!v || v->is_null()) return invalid(call, name, "missing required key " + std::string(name));
  if (!v->is_number()) return invalid(call, name, "expected a number");
  return v->get<double>();
}

Result<std::vector<std::string>> string_list_arg(const CommandCall& call, std::string_view name) {
  const json* v = find_arg(call, name);
  if (!v || v->is_null()) return invalid(call, name, "missing required key " + std::string(name));
  if (!v->is_array()) return invalid(call, name, "expected a list of strings");
  std::vector<std::string> out;
  for (const auto& e : *v) {
    if (!e.is_string()) return invalid(call, name, "expected a list of strings");
    out.push_back(e.get<std::string>());
  }
  return out;
}

namespace {

using Handler = CommandHandler;

json size_json(const PhysicalSize& s) {
  return json{{"width", s.width}, {"height", s.height}};
}
json position_json(const PhysicalPosition& p) {
  return json{{"x", p.x}, {"y", p.y}};
}
json monitor_json(const MonitorInfo& m) {
  return json{{"name", m.name ? json(*m.name) : json(nullptr)},
              {"size", size_json(m.size)},
              {"position", position_json(m.position)},
              {"scaleFactor", m.scale_factor}};
}

// A query of the calling window's state, asked of the backend.
Handler window_query(std::function<Result<json>(const WindowState&)> answer) {
  return [answer = std::move(answer)](const CommandCall& call) -> Result<json> {
    auto state = call.app.backend().window_state(call.caller.window);
    if (!state) return fail(std::move(state).error());
    return answer(*state);
  };
}

Handler flag(bool WindowState::*field) {
  return window_query([field](const WindowState& s) -> Result<json> { return json(s.*field); });
}

Handler not_provided(std::string why) {
  return [why = std::move(why)](const CommandCall& call) -> Result<json> {
    return fail_with(not_provided_text(call.command, why));
  };
}

}  // namespace

void register_core_commands(CommandRegistry& r, const acl::PermissionTable& table) {
  register_path_commands(r);
  register_event_commands(r);
  // app
  r.add("plugin:app|name", [](const CommandCall& c) -> Result<json> {
    return json(c.app.context().package_info.name);
  });
  r.add("plugin:app|version", [](const CommandCall& c) -> Result<json> {
    return json(c.app.context().package_info.version.to_string());
  });
  r.add("plugin:app|identifier", [](const CommandCall& c) -> Result<json> {
    return json(c.app.context().config.identifier);
  });
  r.add("plugin:app|shell_version",
        [](const CommandCall&) -> Result<json> { return json(kShellVersion); });
  // Not installed from any package format this shell knows of.
  r.add("plugin:app|bundle_type", [](const CommandCall&) -> Result<json> { return json(nullptr); });
  r.add("plugin:app|supports_multiple_windows",
        [](const CommandCall&) -> Result<json> { return json(true); });
  // Application-level events (such as a platform back button) never fire on
  // a desktop; registering for them is accepted and does nothing.
  r.add("plugin:app|register_listener", [](const CommandCall& c) -> Result<json> {
    if (auto e = string_arg(c, "event"); !e) return fail(std::move(e).error());
    if (auto h = uint_arg(c, "handler"); !h) return fail(std::move(h).error());
    return json(nullptr);
  });
  r.add("plugin:app|remove_listener", [](const CommandCall& c) -> Result<json> {
    if (auto e = string_arg(c, "event"); !e) return fail(std::move(e).error());
    if (auto h = uint_arg(c, "id"); !h) return fail(std::move(h).error());
    return json(nullptr);
  });

  // window: read-only queries of the calling window
  r.add("plugin:window|title",
        window_query([](const WindowState& s) -> Result<json> { return json(s.title); }));
  r.add("plugin:window|inner_size",
        window_query([](const WindowState& s) -> Result<json> { return size_json(s.inner_size); }));
  r.add("plugin:window|outer_size",
        window_query([](const WindowState& s) -> Result<json> { return size_json(s.outer_size); }));
  r.add("plugin:window|inner_position", window_query([](const WindowState& s) -> Result<json> {
          if (!s.inner_position)
            return fail_with("the window's position is not known on this platform");
          return position_json(*s.inner_position);
        }));
  r.add("plugin:window|outer_position", window_query([](const WindowState& s) -> Result<json> {
          if (!s.outer_position)
            return fail_with("the window's position is not known on this platform");
          return position_json(*s.outer_position);
        }));
  r.add("plugin:window|scale_factor",
        window_query([](const WindowState& s) -> Result<json> { return json(s.scale_factor); }));
  r.add("plugin:window|theme",
        window_query([](const WindowState& s) -> Result<json> { return json(s.theme); }));
  r.add("plugin:window|current_monitor", window_query([](const WindowState& s) -> Result<json> {
          return s.current_monitor ? monitor_json(*s.current_monitor) : json(nullptr);
        }));
  r.add("plugin:window|primary_monitor", window_query([](const WindowState& s) -> Result<json> {
          return s.primary_monitor ? monitor_json(*s.primary_monitor) : json(nullptr);
        }));
  r.add("plugin:window|available_monitors", window_query([](const WindowState& s) -> Result<json> {
          json list = json::array();
          for (const auto& m : s.monitors) list.push_back(monitor_json(m));
          return list;
        }));
  r.add("plugin:window|is_maximized", flag(&WindowState::maximized));
  r.add("plugin:window|is_minimized", flag(&WindowState::minimized));
  r.add("plugin:window|is_fullscreen", flag(&WindowState::fullscreen));
  r.add("plugin:window|is_focused", flag(&WindowState::focused));
  r.add("plugin:window|is_visible", flag(&WindowState::visible));
  r.add("plugin:window|is_decorated", flag(&WindowState::decorated));
  r.add("plugin:window|is_resizable", flag(&WindowState::resizable));
  r.add("plugin:window|is_maximizable", flag(&WindowState::maximizable));
  r.add("plugin:window|is_minimizable", flag(&WindowState::minimizable));
  r.add("plugin:window|is_closable", flag(&WindowState::closable));
  r.add("plugin:window|is_enabled", flag(&WindowState::enabled));
  r.add("plugin:window|is_always_on_top", flag(&WindowState::always_on_top));
  r.add("plugin:window|get_all_windows", [](const CommandCall& c) -> Result<json> {
    json labels = json::array();
    for (const auto& l : c.app.backend().window_labels()) labels.push_back(l);
    return labels;
  });

  r.add("plugin:window|monitor_from_point", [](const CommandCall& c) -> Result<json> {
    auto x = number_arg(c, "x");
    if (!x) return fail(std::move(x).error());
    auto y = number_arg(c, "y");
    if (!y) return fail(std::move(y).error());
    auto state = c.app.backend().window_state(c.caller.window);
    if (!state) return fail(std::move(state).error());
    for (const auto& m : state->monitors)
      if (*x >= m.position.x && *y >= m.position.y && *x < m.position.x + double(m.size.width) &&
          *y < m.position.y + double(m.size.height))
        return monitor_json(m);
    return json(nullptr);
  });
  r.add("plugin:window|internal_toggle_maximize", [](const CommandCall& c) -> Result<json> {
    if (auto done = c.app.backend().toggle_maximize(c.caller.window); !done)
      return fail(std::move(done).error());
    return json(nullptr);
  });
  r.add("plugin:window|cursor_position", [](const CommandCall& c) -> Result<json> {
    auto at = platform::cursor_position();
    if (!at)
      return fail_with(
          not_provided_text(c.command, "the platform does not tell where the pointer is"));
    return position_json({at->x, at->y});
  });
  r.add("plugin:window|activity_name", not_provided("it is a mobile-only query"));
  r.add("plugin:window|scene_identifier", not_provided("it is a mobile-only query"));

  // webview: the calling web view fills its window
  r.add("plugin:webview|internal_toggle_devtools", [](const CommandCall& c) -> Result<json> {
    if (auto done = c.app.backend().toggle_devtools(c.caller.window); !done)
      return fail(std::move(done).error());
    return json(nullptr);
  });
  r.add("plugin:webview|webview_size",
        window_query([](const WindowState& s) -> Result<json> { return size_json(s.inner_size); }));
  r.add("plugin:webview|webview_position", window_query([](const WindowState&) -> Result<json> {
          return position_json({0, 0});
        }));
  r.add("plugin:webview|get_all_webviews", [](const CommandCall& c) -> Result<json> {
    json list = json::array();
    for (const auto& l : c.app.backend().window_labels())
      list.push_back(json{{"label", l}, {"windowLabel", l}});
    return list;
  });

  // resources: nothing of this shell hands out resource ids
  r.add("plugin:resources|close", [](const CommandCall& c) -> Result<json> {
    auto rid = uint_arg(c, "rid");
    if (!rid) return fail(std::move(rid).error());
    return fail_with("resource id " + std::to_string(*rid) + " does not exist");
  });

  // Modules the program deliberately does without: every granted command of
  // theirs answers that it is not provided.
  const std::pair<std::string_view, const char*> kWithout[] = {
      {"plugin:menu|", "it installs no menus"},
      {"plugin:tray|", "it installs no tray icon"},
      {"plugin:image|", "it offers no image objects"},
  };
  for (const auto& [id, grants] : table.allowed)
    for (const auto& [prefix, why] : kWithout)
      if (id.starts_with(prefix)) r.add(id, not_provided(why));
}

}  // namespace shell
