#pragma once

// The product's command list, written out independently of the catalogue
// code so that a typo or a slipped entry there shows up as a difference.

#include <string_view>
#include <vector>

namespace acl_test {

struct ModuleList {
  std::string_view prefix;  // permission prefix
  std::string_view module;  // in command identifiers
  std::vector<std::string_view> granted;
  std::vector<std::string_view> withheld;
};

inline const std::vector<ModuleList>& modules() {
  static const std::vector<ModuleList> m = {
      {"core:app",
       "app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "shell_version", "version"},
       {"app_hide", "app_show", "default_window_icon", "exit", "fetch_data_store_identifiers",
        "fetch_profile_identifiers", "remove_data_store", "remove_profile", "set_app_theme",
        "set_dock_visibility"}},
      {"core:event", "event", {"emit", "emit_to", "listen", "unlisten"}, {}},
      {"core:image", "image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
      {"core:menu",
       "menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"},
       {}},
      {"opener", "opener", {"open_url", "reveal_item_in_dir"}, {"open_path"}},
      {"core:path",
       "path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory", "resolve_external_bin"},
       {}},
      {"core:resources", "resources", {"close"}, {}},
      {"core:tray",
       "tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_templated", "set_icon_with_as_template", "set_menu", "set_native_icon",
        "set_show_menu_on_left_click", "set_show_menu_on_right_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible", "show_menu"},
       {}},
      {"core:webview",
       "webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
        "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_show"}},
      {"core:window",
       "window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
        "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
        "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
        "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"},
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
  return m;
}

}  // namespace acl_test
