#pragma once
// One status icon: a StatusNotifierItem with its menu. Main thread only.
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/plugins/resources/resource_table.h"
#include "platform/plugins/tray/menu_entry.h"

namespace platform::plugins {

struct TrayIcon final : Resource {
  std::string id;
  AppIndicator* indicator = nullptr;
  std::shared_ptr<MenuEntry> menu;
  GtkWidget* empty_menu = nullptr;  // the protocol needs a menu even when the page set none

  ~TrayIcon() override;
  // Shows `m` (or an empty menu); its first enabled item also answers a middle click on the icon.
  void set_menu(std::shared_ptr<MenuEntry> m);
};

}  // namespace platform::plugins
