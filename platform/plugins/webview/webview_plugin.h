#pragma once
// "webview": windows the interface creates at run time (the transform-clipboard picker).
//   create_webview_window {options: {label, url, title, width, height, minWidth, minHeight,
//                          resizable, decorations, transparent, visible, alwaysOnTop,
//                          skipTaskbar, visibleOnAllWorkspaces, focus, center}}  → null
//   webview_close {label?}  → null;  get_all_webviews → [labels]
// A new window loads a path of the embedded interface; addresses elsewhere are refused.
#include <memory>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_webview_plugin();

}  // namespace platform::plugins
