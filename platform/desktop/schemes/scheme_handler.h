#pragma once
// What the handlers of the app's URI schemes share: registering a scheme as secure and
// CORS-enabled, and answering a request with a status and headers but no body.
#include <webkit2/webkit2.h>

#include <string_view>

namespace platform::desktop {

// Registers `scheme` on `context`, handled by `handler` with `data`, as secure and CORS-enabled.
void register_secure_scheme(WebKitWebContext* context, std::string_view scheme, WebKitURISchemeRequestCallback handler,
                            gpointer data);

// Answers `request` with `status` and an empty body; `headers` (may be null) are taken over.
void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason, SoupMessageHeaders* headers);

}  // namespace platform::desktop
