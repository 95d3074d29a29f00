#include "config/permissions.h"

#include <set>
#include <string_view>
#include <utility>

#include "config/navigation_table.h"

namespace config {
namespace {

using shell::acl::Glob;
using shell::acl::GrantEntry;
using shell::acl::ModulePermissions;
using shell::acl::Permission;
using shell::acl::PermissionSet;
using shell::acl::UrlPattern;

// A module's commands: those its default set grants, in the set's order,
// and the rest.
struct ModuleCommands {
  std::string_view prefix;
  std::vector<std::string_view> granted;
  std::vector<std::string_view> withheld;
};

const std::vector<ModuleCommands>& module_commands() {
  static const std::vector<ModuleCommands> modules = {
      {"core:app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "shell_version", "version"},
       {"app_hide", "app_show", "default_window_icon", "exit", "fetch_data_store_identifiers",
        "fetch_profile_identifiers", "remove_data_store", "remove_profile", "set_app_theme",
        "set_dock_visibility"}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {}},
      {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
      {"core:menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       {}},
      {"opener", {"open_url", "reveal_item_in_dir"}, {"open_path"}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory", "resolve_external_bin"},
       {}},
      {"core:resources", {"close"}, {}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_templated", "set_icon_with_as_template", "set_menu", "set_native_icon",
        "set_show_menu_on_left_click", "set_show_menu_on_right_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible", "show_menu"},
       {}},
      {"core:webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
        "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_show"}},
      {"core:window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"},
       {"center",
        "close",
        "create",
        "destroy",
        "hide",
        "maximize",
        "minimize",
        "request_user_attention",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_focusable",
        "set_fullscreen",
        "set_fullscreen_on_monitor",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "toggle_maximize",
        "unmaximize",
        "unminimize"}},
  };
  return modules;
}

// "set_title" -> "set-title".
std::string kebab(std::string_view command) {
  std::string out(command);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

PermissionSet default_set(std::vector<std::string> permissions) {
  return {"default", "", std::move(permissions)};
}

// "core:window" -> "window": the module name in command identifiers.
std::string module_name(std::string_view prefix) {
  constexpr std::string_view core = "core:";
  if (prefix.starts_with(core)) prefix.remove_prefix(core.size());
  return std::string(prefix);
}

struct Reference {
  std::string prefix, name;
};

// "core:window:default" names "default" in "core:window"; an unqualified
// name stays in the referring module.
Reference split(std::string_view id, std::string_view within) {
  const std::size_t colon = id.rfind(':');
  if (colon == std::string_view::npos) return {std::string(within), std::string(id)};
  return {std::string(id.substr(0, colon)), std::string(id.substr(colon + 1))};
}

shell::Failure<shell::Error> unknown(const Reference& r, std::string_view where) {
  return shell::fail_with("unknown permission \"" + r.prefix + ":" + r.name + "\" named by " +
                          std::string(where));
}

const PermissionSet* find_set(const ModulePermissions& m, const std::string& name) {
  if (name == "default") return &m.default_set;
  const auto it = m.sets.find(name);
  return it == m.sets.end() ? nullptr : &it->second;
}

// Every set of the catalogue names permissions or sets that exist, whether a
// grant reaches it or not.
shell::Result<void> check_catalogue(const shell::PermissionCatalogue& catalogue) {
  for (const auto& [prefix, module] : catalogue) {
    std::vector<const PermissionSet*> sets{&module.default_set};
    for (const auto& [name, set] : module.sets) sets.push_back(&set);
    for (const PermissionSet* set : sets) {
      for (const std::string& id : set->permissions) {
        const Reference r = split(id, prefix);
        const auto m = catalogue.find(r.prefix);
        if (m == catalogue.end() ||
            (!find_set(m->second, r.name) && !m->second.permissions.contains(r.name)))
          return unknown(r, prefix + ":" + set->identifier);
      }
    }
  }
  return {};
}

shell::Result<std::vector<Glob>> compile_all(const std::vector<std::string>& patterns) {
  std::vector<Glob> out;
  for (const std::string& p : patterns) {
    auto g = Glob::compile(p);
    if (!g) return shell::fail_with("permission grant: " + g.error().message);
    out.push_back(std::move(g).value());
  }
  return out;
}

class Resolver {
 public:
  Resolver(const shell::PermissionCatalogue& catalogue, shell::PermissionTable& table,
           const GrantEntry& entry)
      : catalogue_(catalogue), table_(table), entry_(entry) {}

  shell::Result<void> expand(const Reference& r, std::string_view where) {
    if (!seen_.insert(r.prefix + ":" + r.name).second) return {};  // reached twice, or a cycle
    const auto m = catalogue_.find(r.prefix);
    if (m == catalogue_.end()) return unknown(r, where);
    if (const PermissionSet* set = find_set(m->second, r.name)) {
      for (const std::string& id : set->permissions)
        if (auto e = expand(split(id, r.prefix), r.prefix + ":" + set->identifier); !e) return e;
      return {};
    }
    const auto p = m->second.permissions.find(r.name);
    if (p == m->second.permissions.end()) return unknown(r, where);
    apply(module_name(r.prefix), p->second);
    return {};
  }

 private:
  void apply(const std::string& module, const Permission& p) {
    for (const std::string& c : p.allow) add(table_.allowed, allowed_, module, c);
    for (const std::string& c : p.deny) add(table_.denied, denied_, module, c);
    if (p.scope.allow.empty() && p.scope.deny.empty()) return;
    shell::acl::Scope& global = table_.global_scopes[module];
    merge(global.allow, p.scope.allow);
    merge(global.deny, p.scope.deny);
  }

  // One entry per command and grant, however many permissions name it.
  void add(std::map<std::string, std::vector<GrantEntry>>& to, std::set<std::string>& added,
           const std::string& module, const std::string& command) {
    std::string id = "plugin:" + module + "|" + command;
    if (!added.insert(id).second) return;
    to[std::move(id)].push_back(entry_);
  }

  static void merge(std::vector<nlohmann::json>& into, const std::vector<nlohmann::json>& from) {
    for (const nlohmann::json& v : from) {
      bool present = false;
      for (const nlohmann::json& w : into) present = present || w == v;
      if (!present) into.push_back(v);
    }
  }

  const shell::PermissionCatalogue& catalogue_;
  shell::PermissionTable& table_;
  const GrantEntry& entry_;
  std::set<std::string> seen_, allowed_, denied_;
};

}  // namespace

shell::PermissionCatalogue make_permission_catalogue() {
  shell::PermissionCatalogue catalogue;
  catalogue["core"].default_set =
      default_set({"core:path:default", "core:event:default", "core:window:default",
                   "core:webview:default", "core:app:default", "core:image:default",
                   "core:resources:default", "core:menu:default", "core:tray:default"});

  for (const ModuleCommands& m : module_commands()) {
    ModulePermissions& module = catalogue[std::string(m.prefix)];
    std::vector<std::string> defaults;
    const auto add = [&](std::string_view command) {
      const std::string name = kebab(command);
      module.permissions["allow-" + name].allow = {std::string(command)};
      module.permissions["deny-" + name].deny = {std::string(command)};
    };
    for (const std::string_view c : m.granted) {
      add(c);
      defaults.push_back("allow-" + kebab(c));
    }
    for (const std::string_view c : m.withheld) add(c);
    module.default_set = default_set(std::move(defaults));
  }

  // What the opener may open: its global scope, through the default set.
  ModulePermissions& opener = catalogue["opener"];
  Permission& urls = opener.permissions["allow-default-urls"];
  for (const char* glob : {"mailto:*", "tel:*", "http://*", "https://*"})
    urls.scope.allow.push_back(nlohmann::json::object({{"url", glob}}));
  opener.default_set.permissions.emplace_back("allow-default-urls");
  return catalogue;
}

std::vector<Grant> builtin_grants(const shell::NavigationTable& navigation) {
  std::vector<Grant> grants{{{"core:default", "opener:default"}, {"main"}, {}, std::nullopt}};
  // A routed link click on a hosted page opens its address through the URL
  // opener; nothing else is open to remote pages. A pattern with no host
  // alternative would not compile.
  if (navigation.hosts.empty()) return grants;
  std::string hosts;
  for (const std::string& host : navigation.hosts) {
    if (!hosts.empty()) hosts += '|';
    hosts += Glob::escape(host);
  }
  grants.push_back({{"opener:allow-open-url"}, {"main"}, {}, "*://" + hosts + ":*"});
  return grants;
}

std::vector<Grant> builtin_grants() {
  return builtin_grants(navigation_table());
}

shell::Result<shell::PermissionTable> resolve_permission_table(
    const shell::PermissionCatalogue& catalogue, const std::vector<Grant>& grants) {
  if (auto checked = check_catalogue(catalogue); !checked)
    return shell::fail(std::move(checked).error());
  shell::PermissionTable table;
  for (const Grant& grant : grants) {
    GrantEntry entry;
    auto windows = compile_all(grant.windows);
    if (!windows) return shell::fail(std::move(windows).error());
    entry.windows = std::move(windows).value();
    auto webviews = compile_all(grant.webviews);
    if (!webviews) return shell::fail(std::move(webviews).error());
    entry.webviews = std::move(webviews).value();
    if (grant.remote) {
      auto pattern = UrlPattern::compile(*grant.remote);
      if (!pattern) return shell::fail_with("permission grant: " + pattern.error().message);
      entry.remote.emplace(std::move(pattern).value());
    }
    Resolver resolver(catalogue, table, entry);
    for (const std::string& id : grant.permissions) {
      if (id.find(':') == std::string::npos)
        return shell::fail_with("permission grant names \"" + id + "\" without its module");
      if (auto expanded = resolver.expand(split(id, ""), "a grant"); !expanded)
        return shell::fail(std::move(expanded).error());
    }
  }
  return table;
}

shell::Result<shell::PermissionTable> resolve_permission_table(
    const shell::PermissionCatalogue& catalogue) {
  return resolve_permission_table(catalogue, builtin_grants());
}

}  // namespace config
