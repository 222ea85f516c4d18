/*
 * Wraps the WebKit calls for setting up a scheme and for sending a response without a body.
 */
#include "platform/desktop/schemes/scheme_handler.h"

#include <string>

namespace platform::desktop {

void register_secure_scheme(WebKitWebContext* context, std::string_view scheme, WebKitURISchemeRequestCallback handler,
                            gpointer data) {
  // A string_view need not end in a NUL, which the C functions below require.
  std::string name(scheme);
  // No destroy function is given, so the data stays the caller's and must live as long as requests
  // can arrive.
  webkit_web_context_register_uri_scheme(context, name.c_str(), handler, data, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason, SoupMessageHeaders* headers) {
  // A response needs a stream even without a body; this one ends at once and matches the length 0.
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, status, reason);
  if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

}  // namespace platform::desktop
