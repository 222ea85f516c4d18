#pragma once
// "http": the pages' fetch, over the program's one HTTP client (http/http_client.h), so that
// requests to other origins need no CORS and API keys never pass through a browser's rules.
// Only http and https addresses, also after redirects. Wire forms:
//   fetch {clientConfig: {method, url, headers: [[name, value]...], data: bytes | text | null,
//          maxRedirections?: n (default 20), connectTimeout?: ms}}            → rid
//   fetch_send {rid}       → {status, statusText, url, headers: [[name, value]...], rid}
//                            (after redirects; a refused address or network failure rejects)
//   fetch_read_body {rid}  → bytes: the next piece of the body followed by a 0 byte, or the single
//                            byte 1 once the body is complete; a body cut short rejects
//   fetch_cancel {rid}     → null; a waiting send or read rejects with "Request cancelled"
// The rid is a resource of the calling window ("resources|close" also cancels it); it is let go
// by itself once the page has read the end of the body or its error.
#include <memory>

#include <asio/any_io_executor.hpp>

#include "platform/desktop/plugin_host/plugin.h"
#include "platform/plugins/resources/resource_table.h"

namespace platform::plugins {

// Transfers run on `blocking`, one worker each while they last.
std::unique_ptr<desktop::Plugin> make_http_plugin(std::shared_ptr<ResourceTable> resources,
                                                  asio::any_io_executor blocking);

}  // namespace platform::plugins
