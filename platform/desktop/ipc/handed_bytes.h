#pragma once
// Bytes a page hands over in a memory file (the web process's page extension,
// desktop/page_extension/): a "voxquill-bytes" message from the page's web process carrying the
// page's one-time id and the file's descriptor. They are kept in the upload store under that id
// for the view's window, and the page's next call names the id as it would an upload's.
#include <webkit2/webkit2.h>

#include <string>

#include "platform/desktop/ipc/one_time_id.h"
#include "platform/desktop/schemes/upload_store.h"

namespace platform::desktop {

// Keeps the bytes of `view`'s "voxquill-bytes" messages in `store` (which must outlive the view)
// for window `label`. Only a page of the application's own origin may hand bytes over.
void keep_handed_bytes(WebKitWebView* view, UploadStore& store, const std::string& label);

}  // namespace platform::desktop
