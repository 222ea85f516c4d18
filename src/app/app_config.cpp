#include "app/app_config.h"

#include "app/app_paths.h"

namespace voxquill_lib::app {

using platform::desktop::AppContext;
using platform::desktop::AppIdentity;
using platform::desktop::PermissionTable;
using platform::desktop::WindowConfig;

AppIdentity app_identity() {
  return {"VoxQuill", "0.1.0", std::string(app_identifier), "Mac-only local-first voice typing powered by whisper.cpp"};
}

std::vector<WindowConfig> app_windows() {
  WindowConfig main;
  main.label = "main";
  main.title = "VoxQuill";
  main.url = "/";
  main.width = 500;
  main.height = 850;
  main.min_width = 460;
  // Low enough to leave room on any laptop screen and to let the user make it shorter; the home
  // page scrolls below that, with its record button at the top.
  main.min_height = 480;
  main.resizable = true;
  main.decorations = true;
  main.transparent = true;
  main.visible = true;
  // The recording pipeline, the shortcuts and the tray's actions run in main's page: closing the
  // window leaves the program in the tray, as tray programs do, rather than without them.
  main.hide_on_close = true;

  WindowConfig overlay;
  overlay.label = "overlay";
  overlay.title = "VoxQuill Overlay";
  overlay.url = "/overlay";
  overlay.width = 240;
  overlay.height = 80;
  overlay.resizable = false;
  overlay.decorations = false;
  overlay.transparent = true;
  overlay.visible = false;
  overlay.always_on_top = true;
  overlay.skip_taskbar = true;
  // Shown while the user dictates into another application: taking the focus would send the
  // paste to the overlay instead.
  overlay.focus = false;
  // Switched on by the set-up routine, not at creation.
  overlay.visible_on_all_workspaces = false;
  // Where the window manager would put it, it lands somewhere new at each take, often over the
  // text being dictated into.
  overlay.above_bottom = 48;
  return {main, overlay};
}

PermissionTable app_permissions() {
  PermissionTable t;
  const auto shared = {std::string_view("main"), std::string_view("transform-clipboard")};
  // "overlay" holds nothing: its plugin calls and event subscriptions are refused.
  t.allow(
      shared, "app",
      {"name", "version", "identifier", "bundle_type", "framework_version", "register_listener", "remove_listener"});
  t.allow(shared, "event", {"emit", "emit_to", "listen", "unlisten"});
  t.allow(shared, "clipboard-manager", {"read_text", "write_text"});
  t.allow(shared, "fs",
          {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
           "read_text_file_lines_next"});
  t.allow(shared, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
  t.allow(shared, "log", {"log"});
  t.allow(shared, "secrets", {"get", "set", "delete"});
  t.allow(shared, "menu",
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
           "text"});
  t.allow(shared, "notification",
          {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
           "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
           "register_listener", "remove_active", "request_permission", "show"});
  t.allow(shared, "path",
          {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  t.allow(shared, "resources", {"close"});
  t.allow(shared, "tray",
          {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
           "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
  t.allow(shared, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  t.allow(shared, "window",
          {"available_monitors",
           "close",
           "current_monitor",
           "cursor_position",
           "get_all_windows",
           "hide",
           "inner_position",
           "inner_size",
           "internal_toggle_maximize",
           "is_always_on_top",
           "is_closable",
           "is_decorated",
           "is_enabled",
           "is_focused",
           "is_fullscreen",
           "is_maximizable",
           "is_maximized",
           "is_minimizable",
           "is_minimized",
           "is_resizable",
           "is_visible",
           "monitor_from_point",
           "outer_position",
           "outer_size",
           "primary_monitor",
           "scale_factor",
           "theme",
           "title"});

  t.allow({"main"}, "fs",
          {"copy_file", "create", "ftruncate", "remove", "rename", "stat", "truncate", "write", "write_file",
           "write_text_file"});
  t.allow({"main"}, "webview", {"create_webview_window", "webview_close"});
  t.allow({"main"}, "window", {"set_always_on_top", "set_size", "show"});
  t.allow({"main"}, "autostart", {"enable", "disable", "is_enabled"});
  t.allow({"main"}, "asset-scope", {"declare_folder"});
  t.allow({"main"}, "dialog", {"ask", "confirm", "message", "open", "save"});
  t.allow({"main"}, "global-shortcut", {"is_registered", "register", "register_all", "unregister", "unregister_all"});
  t.allow(
      {"main"}, "macos-permissions",
      {"check_accessibility_permission", "request_accessibility_permission", "check_camera_permission",
       "request_camera_permission", "check_full_disk_access_permission", "request_full_disk_access_permission",
       "check_input_monitoring_permission", "request_input_monitoring_permission", "check_microphone_permission",
       "request_microphone_permission", "check_screen_recording_permission", "request_screen_recording_permission"});
  t.allow({"main"}, "opener", {"open_path", "open_url", "reveal_item_in_dir"});
  t.allow({"main"}, "os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"});
  t.allow({"main"}, "process", {"exit", "restart"});
  t.allow({"main"}, "shell", {"execute", "open", "spawn"});
  t.allow({"main"}, "updater", {"check", "download", "download_and_install", "install"});
#ifdef VOXQUILL_APTABASE_KEY
  t.allow({"main"}, "aptabase", {"track_event"});
#endif

  t.allow({"transform-clipboard"}, "window", {"set_focus"});
  // The window exists to run transformations, and their completion calls go through fetch.
  t.allow({"main", "transform-clipboard"}, "http", {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"});
  return t;
}

AppContext build_app_context(std::span<const platform::desktop::AssetEntry> assets) {
  return AppContext{app_identity(), app_windows(), app_permissions(), platform::desktop::AssetTable(assets)};
}

}  // namespace voxquill_lib::app
