#pragma once
// The two schemes the web views load from, both registered as secure and CORS-enabled:
//   "voxquill:"        the embedded interface (app_origin), with index.html for unknown paths
//   "voxquill-asset:"  local files by absolute path, with Range requests (audio and video seek),
//                      only inside the folders of a FileScope; 403 for any other path
#include <webkit2/webkit2.h>

#include <string_view>

#include "desktop/asset_table.h"
#include "desktop/file_scope.h"

namespace platform::desktop {

inline constexpr std::string_view app_scheme = "voxquill";
inline constexpr std::string_view app_origin = "voxquill://localhost";
inline constexpr std::string_view file_scheme = "voxquill-asset";

// `assets` must outlive `context`.
void register_uri_schemes(WebKitWebContext* context, const AssetTable& assets, const FileScope& files);

}  // namespace platform::desktop
