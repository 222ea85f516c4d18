#pragma once
// The embedded interface on "voxquill:" (app_origin): the interface's files built into the
// program (asset_table.h), with index.html for the paths of the single-page application's routes.
#include <webkit2/webkit2.h>

#include <string_view>

#include "platform/desktop/schemes/asset_table.h"

namespace platform::desktop {

inline constexpr std::string_view app_scheme = "voxquill";
inline constexpr std::string_view app_origin = "voxquill://localhost";

// `assets` must outlive `context`.
void register_app_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace platform::desktop
