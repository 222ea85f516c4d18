#pragma once
// "window": operations on the application's windows. Every operation takes an optional `label`
// (the calling window when absent):
//   show, hide, close, set_focus, internal_toggle_maximize                         → null
//   set_size {width, height}   (logical pixels)                                   → null
//   set_always_on_top {value}                                                     → null
//   is_visible, is_focused, is_always_on_top, is_decorated, is_resizable, ...     → bool
//   title → string; scale_factor → number; theme → "light" | "dark"
//   inner_size, outer_size → {width, height}; inner_position, outer_position → {x, y} (physical)
//   get_all_windows → [labels]
#include <memory>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_window_plugin();

}  // namespace platform::plugins
