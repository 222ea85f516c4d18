#include <gtest/gtest.h>

#include "app/app_config.h"

namespace {

TEST(AppPermissions, PerWindow) {
  const auto table = voxquill_lib::app::app_permissions();
  struct Case {
    std::string_view label, plugin, operation;
    bool allowed;
  };
  const Case cases[] = {
      // The overlay holds nothing: no subscriptions, no file reads, no window changes.
      {"overlay", "event", "listen", false},
      {"overlay", "event", "emit", false},
      {"overlay", "fs", "read_file", false},
      {"overlay", "window", "show", false},
      {"overlay", "log", "log", false},
      // Shared by main and transform-clipboard.
      {"main", "event", "listen", true},
      {"transform-clipboard", "event", "emit", true},
      {"transform-clipboard", "event", "listen", true},
      {"transform-clipboard", "clipboard-manager", "read_text", true},
      {"transform-clipboard", "clipboard-manager", "write_text", true},
      {"main", "fs", "read_text_file_lines_next", true},
      {"main", "menu", "set_as_windows_menu_for_nsapp", true},
      {"transform-clipboard", "notification", "notify", true},
      {"main", "window", "is_visible", true},
      // Main only.
      {"main", "window", "show", true},
      {"main", "window", "set_size", true},
      {"main", "window", "set_always_on_top", true},
      {"transform-clipboard", "window", "show", false},
      {"main", "http", "fetch", true},
      {"transform-clipboard", "http", "fetch", true},
      {"transform-clipboard", "http", "fetch_read_body", true},
      {"main", "fs", "write_text_file", true},
      {"transform-clipboard", "fs", "write_text_file", false},
      {"main", "process", "exit", true},
      {"main", "macos-permissions", "request_microphone_permission", true},
      {"main", "webview", "create_webview_window", true},
      // transform-clipboard only: focusing itself; main may not.
      {"transform-clipboard", "window", "set_focus", true},
      {"main", "window", "set_focus", false},
      // Offered by a plugin but granted to nobody.
      {"main", "window", "unminimize", false},
      {"main", "window", "set_position", false},
      {"main", "shell", "kill", false},
      {"main", "shell", "stdin_write", false},
      {"main", "fs", "watch", false},
      {"main", "aptabase", "track_event", false},  // no analytics key in this build
      // Unknown windows and names are refused; matching is exact.
      {"settings", "event", "listen", false},
      {"Main", "event", "listen", false},
      {"main", "event", "Listen", false},
      {"main", "", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.allowed(c.label, c.plugin, c.operation), c.allowed)
        << c.label << " " << c.plugin << "." << c.operation;
  }
}

TEST(AppWindows, ConfiguredAsTheApplicationDefinesThem) {
  auto windows = voxquill_lib::app::app_windows();
  ASSERT_EQ(windows.size(), 2u);
  const auto& main = windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "VoxQuill");
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(500, 850));
  EXPECT_EQ(main.min_width, 460);
  EXPECT_EQ(main.min_height, 480);  // leaves room on a laptop screen; the home page scrolls below it
  EXPECT_TRUE(main.visible && main.resizable && main.decorations && main.transparent);
  EXPECT_FALSE(main.always_on_top || main.skip_taskbar || main.visible_on_all_workspaces);

  const auto& overlay = windows[1];
  EXPECT_EQ(overlay.label, "overlay");
  EXPECT_EQ(overlay.title, "VoxQuill Overlay");
  EXPECT_EQ(overlay.url, "/overlay");  // its own light page, not the application's home
  EXPECT_EQ(std::pair(overlay.width, overlay.height), std::pair(240, 80));
  EXPECT_FALSE(overlay.min_width.has_value());
  EXPECT_FALSE(overlay.visible || overlay.resizable || overlay.decorations);
  EXPECT_TRUE(overlay.transparent && overlay.always_on_top && overlay.skip_taskbar);
  EXPECT_FALSE(overlay.visible_on_all_workspaces);  // switched on by the set-up routine
}

}  // namespace
