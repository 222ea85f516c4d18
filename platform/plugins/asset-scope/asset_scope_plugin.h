#pragma once
// "plugin:asset-scope|declare_folder" {path: string or null}: the main window names the
// recordings output folder its settings hold (null: none), the one folder besides the fixed
// roots that the local-file scheme serves from (local_file_scope.h). Only a folder the user chose
// is accepted: picked in the folder dialog in this run, or the one declared in an earlier run. The
// root, system folders and the folders above the home folder are refused even then, whatever their
// spelling (declarable_folder.h). Only the main window is granted it.
#include <memory>
#include <string_view>

#include "platform/desktop/plugin_host/plugin.h"
#include "platform/desktop/schemes/local_file_scope.h"

namespace platform::plugins {

inline constexpr std::string_view asset_scope_plugin_id = "asset-scope";

// `scope` must outlive the plugin.
std::unique_ptr<desktop::Plugin> make_asset_scope_plugin(desktop::LocalFileScope& scope);

}  // namespace platform::plugins
