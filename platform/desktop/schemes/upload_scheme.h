#pragma once
// A page's bulk bytes on "voxquill-upload:", POST only: kept under a one-time id (upload_store.h)
// that the answer's body carries.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform/desktop/schemes/upload_store.h"

namespace platform::desktop {

inline constexpr std::string_view upload_scheme = "voxquill-upload";

// Uploads land in `store` (which must outlive `context`) under the label of the posting view's
// window, as set by tag_window_label.
void register_upload_scheme(WebKitWebContext* context, UploadStore& store);
void tag_window_label(WebKitWebView* view, const std::string& label);

// Lapsed uploads are dropped, and the memory of dropped or handed-out ones given back, on the
// main loop while the store holds anything, rather than at the next upload, which may never come.
// Main thread only.
void sweep_uploads_later(UploadStore& store);

}  // namespace platform::desktop
