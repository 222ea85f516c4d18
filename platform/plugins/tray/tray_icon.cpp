#include "platform/plugins/tray/tray_icon.h"

#include <string_view>

#include "logging/log.h"

namespace platform::plugins {

TrayIcon::~TrayIcon() {
  if (check_ != 0) g_source_remove(check_);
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

void TrayIcon::watch_registration(std::shared_ptr<const TrayHostWatch> host) {
  host_ = std::move(host);
  // Past this the bus connection is long ready and the library follows the host by itself.
  checks_left_ = 30;
  if (check_ == 0) check_ = g_timeout_add_seconds(1, &TrayIcon::check_registration, this);
}

gboolean TrayIcon::check_registration(gpointer data) {
  auto* self = static_cast<TrayIcon*>(data);
  gboolean connected = FALSE;
  g_object_get(self->indicator, "connected", &connected, nullptr);
  if (connected || --self->checks_left_ <= 0) {
    self->check_ = 0;
    return G_SOURCE_REMOVE;
  }
  self->misses_ = self->host_ && self->host_->present() ? self->misses_ + 1 : 0;
  if (self->misses_ >= 2 && self->registrations_left_ > 0) {
    --self->registrations_left_;
    self->misses_ = 0;
    self->checks_left_ = 30;
    logging::get("platform::plugins::tray")
        ->warn("Tray icon {} did not reach the tray host; registering it there", self->id);
    self->register_with_host();
  }
  return G_SOURCE_CONTINUE;
}

void TrayIcon::register_with_host() {
  // The library exported the icon at its path once its bus connection was ready; only the
  // registration with the host is missing, and it is made here, on the same connection, so that
  // the icon and its menu stay the ones the library serves.
  constexpr std::string_view prefix = "/org/ayatana/NotificationItem/";
  std::string path = std::string(prefix) + id;
  for (std::size_t k = prefix.size(); k < path.size(); ++k) {
    if (!g_ascii_isalnum(path[k])) path[k] = '_';
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  g_dbus_connection_call(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                         "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
                         g_variant_new("(s)", path.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
  g_object_unref(bus);
}

}  // namespace platform::plugins
