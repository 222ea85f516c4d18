#pragma once
// Local files on "voxquill-asset:" by absolute path, with Range requests (audio and video seek),
// only inside the folders of a LocalFileScope (the recordings and the data folder); 403 for any
// other path.
#include <webkit2/webkit2.h>

#include <string_view>

#include "platform/desktop/schemes/local_file_scope.h"

namespace platform::desktop {

inline constexpr std::string_view local_file_scheme = "voxquill-asset";

// `files` must outlive `context`.
void register_local_file_scheme(WebKitWebContext* context, const LocalFileScope& files);

}  // namespace platform::desktop
