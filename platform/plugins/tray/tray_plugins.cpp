/*
 * Builds three plugins around one shared TrayState, through which objects made by one can be used
 * by another. The page makes images and menus first, gets resource ids back, and passes those ids
 * when it makes or changes a tray icon. Resource ids are looked up together with the calling
 * window, while tray icons can also be found by their text id from another window. Handlers check
 * their arguments, reject with a text on failure, and otherwise change the GTK or indicator object
 * directly before they reply, so they must run on the main thread.
 */
#include "platform/plugins/tray/tray_plugins.h"

#include <filesystem>
#include <map>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "logging/clip.h"
#include "platform/desktop/app/application.h"
#include "platform/desktop/ipc/event_hub.h"
#include "platform/plugins/resources/resources_plugin.h"
#include "platform/plugins/tray/image_resource.h"
#include "platform/plugins/tray/menu_entry.h"
#include "platform/plugins/tray/tray_host_watch.h"
#include "platform/plugins/tray/tray_icon.h"
#include "platform/system/unavailable.h"

namespace platform::plugins {
namespace {

using desktop::Json;
using desktop::PluginCall;
using desktop::Reply;

// The page needs both: the rid for later calls, and the id to recognise an item in click events or
// to find an icon with get_by_id.
Json rid_pair(ResourceTable::Rid rid, const std::string& id) {
  return Json::array({rid, id});
}

// Treats a missing field and one of the wrong type alike: an id of 5 gives the fallback, not an
// error. A handler that must have the field tests for an empty result.
std::string text_field(const Json& object, const char* name, std::string fallback = {}) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// trays_ holds the icons by id besides the resource table, so an icon stays in the tray after a
// page closes its rid; remove_by_id is what takes it out of the map.
class TrayState {
 public:
  explicit TrayState(std::shared_ptr<ResourceTable> resources) : resources_(std::move(resources)) {}

  std::shared_ptr<ResourceTable> resources_;
  std::shared_ptr<const TrayHostWatch> host_;  // made with the first icon: no bus traffic before
  std::map<std::string, std::shared_ptr<TrayIcon>> trays_;
  std::uint64_t next_id_ = 1;

  // One counter serves both prefixes, and callers ask for a fresh id even when the page gives its
  // own, so numbers can be skipped: after menu-1 and an empty menu with its own id, the next
  // generated icon id is tray-3.
  std::string fresh_id(const char* prefix) { return std::string(prefix) + std::to_string(next_id_++); }

  // A menu or item named by [rid, kind] in `window`.
  std::shared_ptr<MenuEntry> entry_ref(const Json& ref, const std::string& window) {
    // The lookup uses the rid alone, so the tray handlers test the kind of the entry they get
    // back. [7, "Menu"] looks up 7, while [-1, "Menu"] and a bare 7 give null.
    if (!ref.is_array() || ref.size() != 2 || !ref[0].is_number_unsigned()) return nullptr;
    return resources_->get<MenuEntry>(window, ref[0].get<ResourceTable::Rid>());
  }

  // Makes the entry and its widget but leaves it to the caller to add the entry to the resource
  // table once this has succeeded. On failure the half-made entry is destroyed together with the
  // reference it holds on its widget.
  std::expected<std::shared_ptr<MenuEntry>, std::string> make_entry(const PluginCall& call, const std::string& kind,
                                                                    const Json& options, const std::string& handler) {
    auto entry = std::make_shared<MenuEntry>();
    entry->kind = kind;
    entry->id = text_field(options, "id", fresh_id("menu-"));
    entry->window = call.window;
    entry->handler = handler;
    entry->app = call.app;
    if (kind == "Menu") {
      entry->widget = gtk_menu_new();
    } else if (kind == "MenuItem") {
      entry->text = text_field(options, "text");
      auto enabled = options.find("enabled");
      // Anything but an explicit false leaves the item enabled, a null or a string included.
      entry->enabled = enabled == options.end() || !enabled->is_boolean() || enabled->get<bool>();
      entry->widget = gtk_menu_item_new_with_label(entry->text.c_str());
      // The signal carries a raw pointer to the entry. It stays valid because the entry never
      // moves on the heap and disconnects in its destructor.
      entry->connect();
      entry->apply();
    } else if (kind == "Predefined" && text_field(options, "item") == "Separator") {
      entry->widget = gtk_separator_menu_item_new();
    } else {
      return std::unexpected("menu kind " + kind + " is " + std::string(system::unavailable_here));
    }
    // A new GTK widget has a floating reference; sinking it makes it the entry's own, the one
    // ~MenuEntry drops. This has to come before append, whose failure destroys the entry.
    g_object_ref_sink(entry->widget);
    if (kind == "Menu") {
      auto added = append(call, *entry, options.value("items", Json::array()));
      if (!added) return std::unexpected(added.error());
    }
    return entry;
  }

  // Adds the items in order and stops at the first bad one, so when the third of four is refused
  // the first two are already in the menu. make_entry calls this for a new menu and this calls
  // make_entry for inline items, but those are never of kind Menu, so the recursion ends there.
  std::expected<void, std::string> append(const PluginCall& call, MenuEntry& menu, const Json& items) {
    if (menu.kind != "Menu") return std::unexpected(std::string("only a menu holds items"));
    if (!items.is_array()) return std::unexpected(std::string("`items` must be a list"));
    for (const auto& item : items) {
      std::shared_ptr<MenuEntry> child;
      if (item.is_object()) {
        // An object with item "Separator" becomes a Predefined entry, one with only a text becomes
        // a MenuItem. Inline items share the menu's handler, so the page tells their clicks apart
        // by id.
        std::string kind = item.contains("item") ? "Predefined" : "MenuItem";
        auto made = make_entry(call, kind, item, menu.handler);
        if (!made) return std::unexpected(made.error());
        child = *made;
        resources_->add(call.window, child);
      } else {
        child = entry_ref(item, call.window);
        if (!child) return std::unexpected(std::string("a menu item must be [rid, kind] or item options"));
      }
      // The menu widget takes its own reference to the child widget, but the entry must live on
      // too, since its destructor disconnects the click. The items list keeps it alive, and
      // TrayIcon::set_menu walks that list to find the first enabled item.
      gtk_menu_shell_append(GTK_MENU_SHELL(menu.widget), child->widget);
      menu.items.push_back(child);
    }
    // Widgets start hidden; on a GtkMenu this shows the items without opening the menu.
    gtk_widget_show_all(menu.widget);
    return {};
  }

  // The icon file an argument names: an image resource or a path.
  std::expected<std::string, std::string> icon_path(const Json& icon, const std::string& window) {
    // An image id gives the absolute path that image.from_path stored, and a string passes
    // unchanged. Null does not get here, because both callers take it as no icon.
    if (icon.is_number_unsigned()) {
      auto image = resources_->get<ImageResource>(window, icon.get<ResourceTable::Rid>());
      if (!image) return std::unexpected(std::string("no image with that id"));
      return image->path;
    }
    if (icon.is_string()) return icon.get<std::string>();
    return std::unexpected(std::string("`icon` must be an image id or a path"));
  }
};

// Looks up the resource named by the call's rid. When this returns null the reply has been
// rejected already, so the caller just returns; on success the reply is untouched and still the
// caller's to answer.
template <typename T>
std::shared_ptr<T> resource_arg(TrayState& state, const PluginCall& call, Reply& reply) {
  auto rid = rid_argument(call.args);
  if (!rid) {
    reply.reject(rid.error());
    return nullptr;
  }
  auto found = state.resources_->get<T>(call.window, *rid);
  if (!found) reply.reject("no such resource: " + std::to_string(*rid));
  return found;
}

// An invalid event name becomes an empty handler, which makes the clicks silent instead of failing
// the call.
std::string handler_arg(const Json& args) {
  auto h = text_field(args, "handler");
  return desktop::EventHub::valid_name(h) ? h : std::string();
}

std::unique_ptr<desktop::Plugin> make_image_plugin(std::shared_ptr<TrayState> state) {
  auto plugin = std::make_unique<desktop::Plugin>("image");
  plugin->handle("from_path", [state](const PluginCall& call, Reply reply) {
    auto path = text_field(call.args, "path");
    if (path.empty()) return reply.reject("missing `path`");
    auto image = std::make_shared<ImageResource>();
    // Finds the format and size without decoding the whole picture, so this one call is both the
    // check and the source of width and height.
    if (!gdk_pixbuf_get_file_info(path.c_str(), &image->width, &image->height)) {
      return reply.reject("not an image file: " + logging::clip(path));
    }
    // A relative path would depend on the working directory of whichever process opens the file
    // later.
    image->path = std::filesystem::absolute(path).string();
    reply.resolve(state->resources_->add(call.window, image));
  });
  plugin->handle("size", [state](const PluginCall& call, Reply reply) {
    auto image = resource_arg<ImageResource>(*state, call, reply);
    if (image) reply.resolve(Json{{"width", image->width}, {"height", image->height}});
  });
  system::handle_unavailable(*plugin, {"from_bytes", "new", "rgba"});
  return plugin;
}

std::unique_ptr<desktop::Plugin> make_menu_plugin(std::shared_ptr<TrayState> state) {
  auto plugin = std::make_unique<desktop::Plugin>("menu");
  plugin->handle("new", [state](const PluginCall& call, Reply reply) {
    auto kind = text_field(call.args, "kind", "Menu");
    auto made = state->make_entry(call, kind, call.args.value("options", Json::object()), handler_arg(call.args));
    if (!made) return reply.reject(made.error());
    reply.resolve(rid_pair(state->resources_->add(call.window, *made), (*made)->id));
  });
  plugin->handle("append", [state](const PluginCall& call, Reply reply) {
    auto menu = resource_arg<MenuEntry>(*state, call, reply);
    if (!menu) return;
    // A call without items passes null, which append refuses as not a list; in the options of
    // menu.new the same omission means an empty menu.
    auto added = state->append(call, *menu, call.args.value("items", Json()));
    if (!added) return reply.reject(added.error());
    reply.resolve(nullptr);
  });
  plugin->handle("set_text", [state](const PluginCall& call, Reply reply) {
    auto item = resource_arg<MenuEntry>(*state, call, reply);
    if (!item) return;
    auto text = call.args.value("text", Json());
    // apply does nothing for other kinds, so without this check the call would report success and
    // change no widget.
    if (!text.is_string() || item->kind != "MenuItem") return reply.reject("set_text needs a menu item and a `text`");
    item->text = text.get<std::string>();
    item->apply();
    reply.resolve(nullptr);
  });
  plugin->handle("set_enabled", [state](const PluginCall& call, Reply reply) {
    auto item = resource_arg<MenuEntry>(*state, call, reply);
    if (!item) return;
    auto enabled = call.args.value("enabled", Json());
    if (!enabled.is_boolean() || item->kind != "MenuItem")
      return reply.reject("set_enabled needs a menu item and `enabled`");
    item->enabled = enabled.get<bool>();
    item->apply();
    reply.resolve(nullptr);
  });
  plugin->handle("text", [state](const PluginCall& call, Reply reply) {
    if (auto item = resource_arg<MenuEntry>(*state, call, reply)) reply.resolve(item->text);
  });
  plugin->handle("is_enabled", [state](const PluginCall& call, Reply reply) {
    if (auto item = resource_arg<MenuEntry>(*state, call, reply)) reply.resolve(item->enabled);
  });
  system::handle_unavailable(
      *plugin, {"create_default", "get", "insert", "is_checked", "items", "popup", "prepend", "remove", "remove_at",
                "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
                "set_as_windows_menu_for_nsapp", "set_checked", "set_icon"});
  return plugin;
}

std::unique_ptr<desktop::Plugin> make_tray_plugin(std::shared_ptr<TrayState> state) {
  auto plugin = std::make_unique<desktop::Plugin>("tray");
  plugin->handle("new", [state](const PluginCall& call, Reply reply) {
    auto options = call.args.value("options", Json::object());
    auto id = text_field(options, "id", state->fresh_id("tray-"));
    // A generated id can meet one that a page chose, such as tray-2, and is then refused in the
    // same way.
    if (state->trays_.contains(id)) return reply.reject("a tray icon with id " + id + " exists already");
    std::string icon;
    if (auto it = options.find("icon"); it != options.end() && !it->is_null()) {
      auto path = state->icon_path(*it, call.window);
      if (!path) return reply.reject(path.error());
      icon = *path;
    }
    std::shared_ptr<MenuEntry> menu;
    if (auto it = options.find("menu"); it != options.end() && !it->is_null()) {
      menu = state->entry_ref(*it, call.window);
      if (!menu || menu->kind != "Menu") return reply.reject("`menu` must name a menu as [rid, kind]");
    }
    // All checks are done by now, so a rejected call leaves no indicator behind.
    auto tray = std::make_shared<TrayIcon>();
    tray->id = id;
    tray->indicator = app_indicator_new(id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    // Has to exist before set_menu below, which falls back to it when the page named no menu. Its
    // sunk reference is dropped in ~TrayIcon.
    tray->empty_menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    if (auto tooltip = text_field(options, "tooltip"); !tooltip.empty())
      app_indicator_set_title(tray->indicator, tooltip.c_str());
    if (auto title = text_field(options, "title"); !title.empty())
      app_indicator_set_label(tray->indicator, title.c_str(), nullptr);
    // The menu is in place before the icon turns active, so the icon is not shown without one.
    tray->set_menu(menu);
    app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
    // The first icon starts the watch and later ones share it. Its flag is filled in from the main
    // loop, which the icon's repeated registration checks allow for.
    if (!state->host_) state->host_ = std::make_shared<TrayHostWatch>();
    tray->watch_registration(state->host_);
    state->trays_[id] = tray;
    reply.resolve(rid_pair(state->resources_->add(call.window, tray), id));
  });
  plugin->handle("get_by_id", [state](const PluginCall& call, Reply reply) {
    auto it = state->trays_.find(text_field(call.args, "id"));
    // An unknown id is a normal answer, not an error. A known icon is added to the calling
    // window's resources, so a window that did not make it can change it too.
    if (it == state->trays_.end()) return reply.resolve(nullptr);
    reply.resolve(rid_pair(state->resources_->add(call.window, it->second), it->first));
  });
  plugin->handle("remove_by_id", [state](const PluginCall& call, Reply reply) {
    auto it = state->trays_.find(text_field(call.args, "id"));
    if (it == state->trays_.end()) return reply.resolve(false);
    // Pages may still hold its resource id; the icon goes from the tray host now.
    app_indicator_set_status(it->second->indicator, APP_INDICATOR_STATUS_PASSIVE);
    // Drops the map's reference alone: the object lives on while a resource id holds it, but its
    // text id is free for a new icon at once.
    state->trays_.erase(it);
    reply.resolve(true);
  });
  plugin->handle("set_icon", [state](const PluginCall& call, Reply reply) {
    auto tray = resource_arg<TrayIcon>(*state, call, reply);
    if (!tray) return;
    auto icon = call.args.value("icon", Json());
    std::string path;
    // Null leaves the path empty, and a missing argument reads as null.
    if (!icon.is_null()) {
      auto found = state->icon_path(icon, call.window);
      if (!found) return reply.reject(found.error());
      path = *found;
    }
    app_indicator_set_icon_full(tray->indicator, path.c_str(), nullptr);
    reply.resolve(nullptr);
  });
  plugin->handle("set_tooltip", [state](const PluginCall& call, Reply reply) {
    auto tray = resource_arg<TrayIcon>(*state, call, reply);
    if (!tray) return;
    app_indicator_set_title(tray->indicator, text_field(call.args, "tooltip").c_str());
    reply.resolve(nullptr);
  });
  plugin->handle("set_title", [state](const PluginCall& call, Reply reply) {
    auto tray = resource_arg<TrayIcon>(*state, call, reply);
    if (!tray) return;
    app_indicator_set_label(tray->indicator, text_field(call.args, "title").c_str(), nullptr);
    reply.resolve(nullptr);
  });
  plugin->handle("set_menu", [state](const PluginCall& call, Reply reply) {
    auto tray = resource_arg<TrayIcon>(*state, call, reply);
    if (!tray) return;
    auto ref = call.args.value("menu", Json());
    std::shared_ptr<MenuEntry> menu;
    // Null or a missing argument leaves menu empty, which puts the empty menu back.
    if (!ref.is_null()) {
      menu = state->entry_ref(ref, call.window);
      if (!menu || menu->kind != "Menu") return reply.reject("`menu` must name a menu as [rid, kind]");
    }
    tray->set_menu(menu);
    reply.resolve(nullptr);
  });
  plugin->handle("set_visible", [state](const PluginCall& call, Reply reply) {
    auto tray = resource_arg<TrayIcon>(*state, call, reply);
    if (!tray) return;
    bool visible = call.args.value("visible", true);
    // Passive hides the icon but keeps the indicator, its menu and the rid, so the page can show
    // it again.
    app_indicator_set_status(tray->indicator, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    reply.resolve(nullptr);
  });
  plugin->handle("set_show_menu_on_left_click", [state](const PluginCall& call, Reply reply) {
    // The rid is still checked, so an unknown one is rejected as in the other calls.
    if (resource_arg<TrayIcon>(*state, call, reply)) reply.resolve(nullptr);
  });
  system::handle_unavailable(*plugin, {"set_icon_as_template", "set_temp_dir_path"});
  return plugin;
}

}  // namespace

std::vector<std::unique_ptr<desktop::Plugin>> make_tray_plugins(std::shared_ptr<ResourceTable> resources) {
  // After this returns the handlers hold the remaining references, so the state and the icons in
  // its map last as long as the plugins do.
  auto state = std::make_shared<TrayState>(std::move(resources));
  std::vector<std::unique_ptr<desktop::Plugin>> out;
  out.push_back(make_image_plugin(state));
  out.push_back(make_menu_plugin(state));
  out.push_back(make_tray_plugin(state));
  return out;
}

}  // namespace platform::plugins
