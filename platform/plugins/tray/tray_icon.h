#pragma once
// One status icon: a StatusNotifierItem with its menu. Main thread only.
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/plugins/resources/resource_table.h"
#include "platform/plugins/tray/menu_entry.h"
#include "platform/plugins/tray/tray_host_watch.h"

namespace platform::plugins {

struct TrayIcon final : Resource {
  std::string id;
  AppIndicator* indicator = nullptr;
  std::shared_ptr<MenuEntry> menu;
  GtkWidget* empty_menu = nullptr;  // the protocol needs a menu even when the page set none

  ~TrayIcon() override;
  // Shows `m` (or an empty menu); its first enabled item also answers a middle click on the icon.
  void set_menu(std::shared_ptr<MenuEntry> m);

  // Makes sure a new icon reaches the tray host. The indicator library looks for the host before
  // its own bus connection is ready; when the host's name is known first (seen on a loaded
  // machine), it never registers the icon with that host. An icon still not registered for two
  // checks a second apart while a host is present is registered with the host here.
  void watch_registration(std::shared_ptr<const TrayHostWatch> host);

 private:
  void register_with_host();
  static gboolean check_registration(gpointer self);

  std::shared_ptr<const TrayHostWatch> host_;
  guint check_ = 0;
  int checks_left_ = 0;
  int misses_ = 0;
  int registrations_left_ = 3;
};

}  // namespace platform::plugins
