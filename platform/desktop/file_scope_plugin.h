#pragma once
// "plugin:asset-scope|declare_folder" {path: string or null}: the main window names the
// recordings output folder its settings hold (null: none), the one folder besides the fixed
// roots that the file scheme serves from (file_scope.h). Only the main window is granted it.
#include <memory>

#include "desktop/file_scope.h"
#include "desktop/plugin.h"

namespace platform::desktop {

inline constexpr std::string_view file_scope_plugin_id = "asset-scope";

// `scope` must outlive the plugin.
std::unique_ptr<Plugin> make_file_scope_plugin(FileScope& scope);

}  // namespace platform::desktop
