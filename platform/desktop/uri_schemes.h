#pragma once
// The two schemes the web views load from, both registered as secure and CORS-enabled:
//   "voxquill:"        the embedded interface (app_origin), with index.html for unknown paths
//   "voxquill-asset:"  local files by absolute path, with Range requests (audio and video seek),
//                      only inside the folders of a FileScope; 403 for any other path
//   "voxquill-upload:" POST only: a page's bulk bytes, kept under a one-time id (upload_store.h)
//                      that the answer's body carries
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "desktop/asset_table.h"
#include "desktop/upload_store.h"
#include "desktop/file_scope.h"

namespace platform::desktop {

inline constexpr std::string_view app_scheme = "voxquill";
inline constexpr std::string_view app_origin = "voxquill://localhost";
inline constexpr std::string_view file_scheme = "voxquill-asset";
inline constexpr std::string_view upload_scheme = "voxquill-upload";

// `assets` must outlive `context`.
void register_uri_schemes(WebKitWebContext* context, const AssetTable& assets, const FileScope& files);

// Uploads land in `store` (which must outlive `context`) under the label of the posting view's
// window, as set by tag_window_label.
void register_upload_scheme(WebKitWebContext* context, UploadStore& store);
void tag_window_label(WebKitWebView* view, const std::string& label);

}  // namespace platform::desktop
