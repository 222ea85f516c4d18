#pragma once
// "opener": handing addresses and files to the user's default applications (GIO's default
// handlers), on the main thread.
//   open_url {url}                 → null; only http, https and mailto addresses
//   open_path {path}               → null; an existing absolute path, opened with the default
//                                    application for its type (a folder in the file manager)
//   reveal_item_in_dir {paths: [string]} (or {path}) → null; shows the items selected in the
//                                    file manager through org.freedesktop.FileManager1.ShowItems
//                                    on the session bus, else opens the first item's folder
// Choosing another program (`with`) is refused: the scope names no program.
#include <memory>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_opener_plugin();

}  // namespace platform::plugins
