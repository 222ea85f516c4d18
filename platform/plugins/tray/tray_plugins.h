#pragma once
// "tray", "menu" and "image": the status icon with its menu, as a StatusNotifierItem with a D-Bus
// menu (libayatana-appindicator3). That protocol has no tooltip and no click on the icon itself:
// the tooltip text becomes the item's title (what hosts show on hover), a click on the icon opens
// the menu, and the menu's first enabled item is also the item's secondary activation (middle
// click), so the action a left click would have taken stays one click away. Objects are
// resources of the calling window (plugins/resources). Wire forms ([rid, kind] names a menu or
// item; handlers are event names the page listens to):
//   image.from_path {path}                         → rid (the file must load as an image)
//   image.size {rid}                               → {width, height}
//   menu.new {kind: "Menu" | "MenuItem" | "Predefined", options: {id?, text, enabled?,
//             items?: [[rid, kind] | item options...], item?: "Separator"}, handler?}
//                                                  → [rid, id]; a click on an item sends
//                                                    {id} to its handler (an inline item uses the
//                                                    menu's handler)
//   menu.append {rid, kind, items}                 → null
//   menu.set_text / set_enabled {rid, kind, text | enabled} → null
//   menu.text / is_enabled {rid, kind}             → text / bool
//   tray.new {options: {id?, icon?: rid | path, menu?: [rid, kind], tooltip?, title?,
//             showMenuOnLeftClick?}, handler?}     → [rid, id]
//   tray.get_by_id {id}                            → [rid, id] or null
//   tray.remove_by_id {id}                         → bool
//   tray.set_icon {rid, icon: rid | path | null}, set_tooltip {rid, tooltip}, set_title {rid, title},
//   set_menu {rid, menu: [rid, kind] | null}, set_visible {rid, visible},
//   set_show_menu_on_left_click {rid, onLeft}      → null (the last one changes nothing here)
// Granted operations with no use in the interface answer "not available on this platform".
#include <memory>
#include <vector>

#include "platform/desktop/plugin_host/plugin.h"
#include "platform/plugins/resources/resource_table.h"

namespace platform::plugins {

std::vector<std::unique_ptr<desktop::Plugin>> make_tray_plugins(std::shared_ptr<ResourceTable> resources);

}  // namespace platform::plugins
