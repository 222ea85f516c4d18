#pragma once
// "clipboard-manager": plain text on the system clipboard (the X11 CLIPBOARD selection).
//   read_text              → string; rejected when the clipboard holds no text
//   write_text {text}      → null
#include <memory>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_clipboard_plugin();

}  // namespace platform::plugins
