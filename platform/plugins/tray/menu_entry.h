#pragma once
// A menu of the tray, or one of its items, as the page built it (a resource of that page's
// window). Main thread only.
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/desktop/app/app.h"
#include "platform/plugins/resources/resource_table.h"

namespace platform::plugins {

struct MenuEntry final : Resource {
  std::string kind;  // "Menu", "MenuItem" or "Predefined"
  std::string id;
  std::string text;
  bool enabled = true;
  std::string window, handler;  // a click sends {id} as event `handler` to `window`
  desktop::App* app = nullptr;
  GtkWidget* widget = nullptr;  // a GtkMenu or a GtkMenuItem, owned (ref sunk)
  std::vector<std::shared_ptr<MenuEntry>> items;
  gulong activate_handler = 0;

  ~MenuEntry() override;
  // Shows `text` and `enabled` on the item's widget.
  void apply();
  // Connects the item's clicks to its handler.
  void connect();
};

}  // namespace platform::plugins
