#include "platform/plugins/tray/tray_icon.h"

namespace platform::plugins {

TrayIcon::~TrayIcon() {
  if (indicator) {
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator);
  }
  if (empty_menu) g_object_unref(empty_menu);
}

void TrayIcon::set_menu(std::shared_ptr<MenuEntry> m) {
  menu = std::move(m);
  GtkWidget* shown = menu ? menu->widget : empty_menu;
  gtk_widget_show_all(shown);
  app_indicator_set_menu(indicator, GTK_MENU(shown));
  GtkWidget* first = nullptr;
  if (menu) {
    for (const auto& item : menu->items) {
      if (item->kind == "MenuItem" && item->enabled) {
        first = item->widget;
        break;
      }
    }
  }
  app_indicator_set_secondary_activate_target(indicator, first);
}

}  // namespace platform::plugins
