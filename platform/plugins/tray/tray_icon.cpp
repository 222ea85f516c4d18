#include "platform/plugins/tray/tray_icon.h"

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
  if (self->misses_ >= 2 && self->rebuilds_left_ > 0) {
    --self->rebuilds_left_;
    self->misses_ = 0;
    self->checks_left_ = 30;
    logging::get("platform::plugins::tray")
        ->warn("Tray icon {} did not reach the tray host; building it again", self->id);
    self->rebuild();
  }
  return G_SOURCE_CONTINUE;
}

void TrayIcon::rebuild() {
  AppIndicator* old = indicator;
  std::string icon = app_indicator_get_icon(old) ? app_indicator_get_icon(old) : "";
  std::string title = app_indicator_get_title(old) ? app_indicator_get_title(old) : "";
  std::string label = app_indicator_get_label(old) ? app_indicator_get_label(old) : "";
  AppIndicatorStatus status = app_indicator_get_status(old);
  // The lost attempt keeps a reference of its own that is never given back: dispose it outright,
  // so that its bus object leaves the path the new indicator exports.
  app_indicator_set_status(old, APP_INDICATOR_STATUS_PASSIVE);
  g_object_run_dispose(G_OBJECT(old));
  g_object_unref(old);
  indicator = app_indicator_new(id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!title.empty()) app_indicator_set_title(indicator, title.c_str());
  if (!label.empty()) app_indicator_set_label(indicator, label.c_str(), nullptr);
  set_menu(menu);
  app_indicator_set_status(indicator, status);
}

}  // namespace platform::plugins
