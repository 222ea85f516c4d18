#pragma once
// AppContext: the built-in configuration an Application is given before it runs.
//
// The application's built-in configuration: identity, the windows created at start, the
// permissions of each window and the embedded interface. Read-only once built.
#include <string>
#include <vector>

#include "platform/desktop/plugin_host/permission_table.h"
#include "platform/desktop/schemes/asset_table.h"
#include "platform/desktop/windows/window_config.h"

namespace platform::desktop {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
};

struct AppContext {
  AppIdentity identity;
  std::vector<WindowConfig> windows;
  PermissionTable permissions;
  AssetTable assets;
};

}  // namespace platform::desktop
