#include "platform/plugins/tray/menu_entry.h"

namespace platform::plugins {
namespace {

void on_activate(GtkMenuItem*, gpointer self) {
  auto* entry = static_cast<MenuEntry*>(self);
  if (entry->app && !entry->handler.empty()) {
    entry->app->emit_to(entry->window, entry->handler, desktop::Json{{"id", entry->id}});
  }
}

}  // namespace

MenuEntry::~MenuEntry() {
  // The widget may outlive this entry inside a menu: its clicks must not reach a freed entry.
  if (activate_handler && g_signal_handler_is_connected(widget, activate_handler)) {
    g_signal_handler_disconnect(widget, activate_handler);
  }
  if (widget) g_object_unref(widget);
}

void MenuEntry::apply() {
  if (kind != "MenuItem") return;
  gtk_menu_item_set_label(GTK_MENU_ITEM(widget), text.c_str());
  gtk_widget_set_sensitive(widget, enabled);
}

void MenuEntry::connect() {
  activate_handler = g_signal_connect(widget, "activate", G_CALLBACK(on_activate), this);
}

}  // namespace platform::plugins
