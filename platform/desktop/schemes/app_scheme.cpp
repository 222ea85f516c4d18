/*
 * Serves the embedded interface to the web view: a request's path is resolved to a table entry,
 * which is decompressed whole in memory and sent back as a stream with its type and length.
 * Failures end the request early with a 404 or a 500.
 */
#include "platform/desktop/schemes/app_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "logging/log.h"
#include "platform/desktop/schemes/block_bytes_stream.h"
#include "platform/desktop/schemes/scheme_handler.h"

namespace platform::desktop {

namespace {

auto& logger() {
  static auto log = logging::get("platform::desktop::app_scheme");
  return log;
}

// The embedded interface: a file of the build, or index.html for the routes of the single-page
// application.
void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const AssetTable*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const AssetEntry* entry = assets.resolve(path ? path : "/");
  // An unknown path gets index.html with status 200, so this branch is reached only when the table
  // lacks that file.
  if (!entry) {
    finish_with_status(request, 404, "Not Found", nullptr);
    return;
  }
  auto bytes = assets.decompress(*entry);
  if (!bytes) {
    logger()->error("{}", bytes.error());
    finish_with_status(request, 500, "Internal Server Error", nullptr);
    return;
  }
  // The bytes move to the heap because the stream can outlive this function. GBytes borrows them
  // without a copy and deletes the string when its last reference goes.
  auto* owned = new std::string(std::move(*bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = block_bytes_stream_new(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
  // mime_type is a view with no promised terminator, so a string is made for the C calls.
  std::string mime(entry->mime_type);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // The pages read the type from the header too (fetch), not only the loader.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(owned->size()).c_str());
  // The response takes ownership of the headers, which is why they are not released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AssetTable& assets) {
  // The cast only fits the untyped data pointer; the handler reads the table as const.
  register_secure_scheme(context, app_scheme, on_app_scheme, const_cast<AssetTable*>(&assets));
}

}  // namespace platform::desktop
