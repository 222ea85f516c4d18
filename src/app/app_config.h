#pragma once
// The application's built-in configuration: identity, the two windows created at start, the
// plugin permissions of each window and the embedded interface. Nothing of it is read from
// disk at run time.
#include "desktop/app_context.h"
#include "desktop/permission_table.h"

#include <span>
#include <vector>

namespace voxquill_lib {

platform::desktop::AppIdentity app_identity();
std::vector<platform::desktop::WindowConfig> app_windows();
platform::desktop::PermissionTable app_permissions();

// Everything above plus the table of embedded assets `assets`.
platform::desktop::AppContext build_app_context(std::span<const platform::desktop::AssetEntry> assets);

}  // namespace voxquill_lib
