#pragma once
// MIME types by file extension, for the embedded interface and for local files served to the
// web views. Module scripts must be text/javascript or the web view refuses to run them.
#include <string_view>

namespace platform::desktop {

// The MIME type for `path` by its extension (case-insensitive); "application/octet-stream" when
// the extension is unknown.
std::string_view mime_type_for(std::string_view path);

}  // namespace platform::desktop
