/*
 * Answers the web view's requests on three custom schemes: embedded assets, files on disk with
 * byte ranges, and uploads posted by a page. Each handler gets its table, scope or store through
 * the data pointer given at registration, and finishes every request with a response that carries
 * its own headers. Assets and files are answered within the handler call. An upload is read in
 * asynchronous steps, with one heap object passed from read to callback until the body ends, and
 * then goes to the store under the label tagged on its view. A view must therefore be tagged
 * before its page posts.
 */
#include "desktop/uri_schemes.h"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "desktop/block_bytes_stream.h"
#include "desktop/byte_range.h"
#include "desktop/loop_file_stream.h"
#include "desktop/mime_type.h"
#include "logging/clip.h"
#include "logging/log.h"

namespace platform::desktop {

namespace {

auto& logger() {
  static auto log = logging::get("platform::desktop::uri_schemes");
  return log;
}

// Turns each %XX into its byte in a single pass, so "%2541" becomes "%41" and is not decoded
// again. A percent sign without two hex digits after it is kept as it stands.
std::string raw_percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) && g_ascii_isxdigit(text[i + 2])) {
      out.push_back(static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 + g_ascii_xdigit_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Answers with a status and an empty body. The response takes `headers` over, so a caller must
// neither free nor reuse them; null sends none.
void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason, SoupMessageHeaders* headers) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, status, reason);
  if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

// The embedded interface: a file of the build, or index.html for the routes of the single-page
// application.
void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const AssetTable*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is resolved as the root.
  const AssetEntry* entry = assets.resolve(path ? path : "/");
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
  // The bytes are not copied into the GBytes: it points into this heap string and deletes it when
  // the last reference goes. owned->size() below is valid because this function still holds its
  // own reference.
  auto* owned = new std::string(std::move(*bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = block_bytes_stream_new(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
  std::string mime(entry->mime_type);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // The pages read the type from the header too (fetch), not only the loader.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(owned->size()).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

// A file inside the scope, by its absolute path; audio and video seek with Range.
void on_file_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto& files = *static_cast<const FileScope*>(data);
  // The most bytes one ranged answer carries, 8 MiB.
  constexpr guint64 max_chunk = 8u << 20;
  const char* raw = webkit_uri_scheme_request_get_path(request);
  // Decoded before the scope sees it, so that the check and the open work on the real path:
  // "%2e%2e" arrives there as "..".
  std::string path = raw_percent_decode(raw ? raw : "");
  // One set of headers serves whichever answer is given; each way out hands it over exactly once.
  SoupMessageHeaders* base = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(base, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(base, "Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
  soup_message_headers_append(base, "Accept-Ranges", "bytes");

  auto opened = files.open(path);
  if (!opened) {
    // A path outside the scope is logged and answered 403; any other refusal reads as not found.
    if (opened.error() == FileScope::Refusal::Outside) {
      logger()->warn("File scheme refused a path outside its folders: {}", logging::clip(path));
      finish_with_status(request, 403, "Forbidden", base);
    } else {
      finish_with_status(request, 404, "Not Found", base);
    }
    return;
  }
  // The descriptor belongs to this function until the stream is made, so the early returns below
  // close it first.
  int fd = *opened;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    close(fd);
    finish_with_status(request, 500, "Internal Server Error", base);
    return;
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range_header = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
  auto range = parse_range(range_header ? std::optional<std::string_view>(range_header) : std::nullopt, size);

  if (range.kind == RangeRequest::Kind::Unsatisfiable) {
    close(fd);
    soup_message_headers_append(base, "Content-Range", fmt::format("bytes */{}", size).c_str());
    finish_with_status(request, 416, "Range Not Satisfiable", base);
    return;
  }
  std::uint64_t first = 0;
  std::uint64_t length = size;
  int status = 200;
  if (range.kind != RangeRequest::Kind::Whole) {
    // A long open-ended range is answered in part; the element asks again for the rest.
    first = range.range.first;
    // The cap holds for every range, also one with a named end, but not for a whole-file request.
    // For "bytes=0-" on a 20 MiB file the length is 8388608 and the header reads "bytes
    // 0-8388607/20971520", its end being inclusive.
    length = std::min<std::uint64_t>(range.range.length(), max_chunk);
    status = 206;
    soup_message_headers_append(base, "Content-Range",
                                fmt::format("bytes {}-{}/{}", first, first + length - 1, size).c_str());
  }
  // Nothing below closes the descriptor; the stream is given it along with the span to send.
  GInputStream* stream = loop_file_stream_new(fd, first, length);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, status, status == 206 ? "Partial Content" : "OK");
  std::string mime(mime_type_for(path));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  soup_message_headers_append(base, "Content-Type", mime.c_str());
  soup_message_headers_append(base, "Content-Length", std::to_string(length).c_str());
  webkit_uri_scheme_response_set_http_headers(response, base);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// --- uploads -------------------------------------------------------------------------------------

constexpr const char* window_label_key = "voxquill-window-label";
// Far above any recording a page hands over (an hour of 48 kHz stereo float is 1.4 GB).
constexpr std::size_t max_upload = std::size_t{2} << 30;

// Built anew for each answer, because the response takes the headers over. The page's origin is
// not the upload scheme's, so without the allowed origin its script could not read the id or the
// error status.
SoupMessageHeaders* upload_headers() {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app_origin).c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
  return headers;
}

// One body being read from its stream: the store, the poster's window, and the bytes so far.
struct UploadRead {
  // Holds a reference of its own, since the answer is given after the scheme handler has returned.
  WebKitURISchemeRequest* request;
  GInputStream* body;
  UploadStore* store;
  std::string window;
  // Its size is the room available to read into, not the count of bytes received, until the body
  // ends.
  UploadStore::Bytes bytes;
  // Bytes received so far, and so the offset of the next read; never above bytes.size().
  std::size_t filled = 0;

  ~UploadRead() {
    g_object_unref(body);
    g_object_unref(request);
  }
};

// Declared ahead because it and on_body_read call each other in turn until the body ends.
void read_more(UploadRead* read);

// Runs once per finished read. It takes the object back from the raw pointer, so every return
// frees it, along with the request and body references, unless another read is started.
void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<UploadRead> read(static_cast<UploadRead*>(data));
  GError* error = nullptr;
  gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (got < 0) {
    logger()->warn("An upload's body could not be read: {}", error ? error->message : "unknown error");
    g_clear_error(&error);
    finish_with_status(read->request, 500, "Internal Server Error", upload_headers());
    return;
  }
  if (got > 0) {
    read->filled += static_cast<std::size_t>(got);
    // Checked before the buffer grows again. A body of exactly 2 GiB passes; one byte more is
    // refused and what was read is freed.
    if (read->filled > max_upload) {
      finish_with_status(read->request, 413, "Content Too Large", upload_headers());
      return;
    }
    // Ownership goes on to the next read's callback; without the release the object would be freed
    // while that read still writes into its buffer.
    read_more(read.release());
    return;
  }
  // A read of zero is the end of the body. Cutting the size to what was filled keeps the spare
  // room out of the upload.
  read->bytes.resize(read->filled);
  std::string id = read->store->put(std::move(read->window), std::move(read->bytes));
  // The id must outlive this call, because the stream reads it later; the GBytes deletes the
  // string with its last reference.
  auto* owned = new std::string(std::move(id));
  GBytes* gbytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  SoupMessageHeaders* headers = upload_headers();
  soup_message_headers_append(headers, "Content-Type", "text/plain");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(read->request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

// Reads straight into the bytes the store will keep; a known length is read without regrowing.
void read_more(UploadRead* read) {
  constexpr std::size_t first_room = 256 * 1024;
  // Full room is doubled, from nothing to 256 KiB, then 512 KiB, then 1 MiB. It must never stay
  // full: a read asked for zero bytes returns zero, which on_body_read would take for the end of
  // the body.
  if (read->bytes.size() == read->filled) read->bytes.resize(std::max(read->bytes.size() * 2, first_room));
  g_input_stream_read_async(read->body, read->bytes.data() + read->filled, read->bytes.size() - read->filled,
                            G_PRIORITY_DEFAULT, nullptr, on_body_read, read);
}

// The body's length as the page names it in the query ("?length=N"): a scheme's request carries no
// Content-Length, and growing the buffer by doubling costs a 23 MB body some 100-300 ms of copies
// and fresh pages. Only a size to start from: a wrong hint costs regrowing or a shrink, never bytes.
std::size_t upload_length_hint(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The query is kept encoded until it has been split, so an escaped "&" within a value does not
  // cut it in two.
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr) : nullptr;
  if (!parsed) return 0;
  guint64 length = 0;
  if (const char* query = g_uri_get_query(parsed)) {
    if (GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr)) {
      const auto* value = static_cast<const char*>(g_hash_table_lookup(params, "length"));
      // The limit is inclusive. "1000" gives 1000, while a missing value, "-5", "12x" or
      // 3000000000 gives 0, which means no hint.
      if (!value || !g_ascii_string_to_unsigned(value, 10, 0, max_upload, &length, nullptr)) length = 0;
      g_hash_table_unref(params);
    }
  }
  g_uri_unref(parsed);
  return static_cast<std::size_t>(length);
}

// The page's bulk bytes, from the request's body stream; the answer is the id they are kept under.
void on_upload_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // The browser's preflight is answered before the label is looked at, as it carries no upload to
  // store.
  if (method && g_strcmp0(method, "OPTIONS") == 0) {
    finish_with_status(request, 204, "No Content", upload_headers());
    return;
  }
  if (!method || g_strcmp0(method, "POST") != 0) {
    finish_with_status(request, 405, "Method Not Allowed", upload_headers());
    return;
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* label = view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), window_label_key)) : nullptr;
  // The store hands bytes only to the window they were kept for, so a post without a label is
  // refused before its body is read.
  if (!label) {
    finish_with_status(request, 403, "Forbidden", upload_headers());
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // An empty body arrives without a stream.
  if (!body) body = g_memory_input_stream_new();
  // The label is copied into the object, so tagging the view again during the read does not change
  // the owner. on_body_read frees the object in the end.
  auto* read = new UploadRead{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), body, static_cast<UploadStore*>(data),
                              label, {}, 0};
  // With a hint of 1000 the room is 1001: after 1000 bytes one is still free, and the read that
  // returns zero fits there. Without a hint the buffer stays empty and read_more makes the first
  // room.
  if (std::size_t length = upload_length_hint(request); length > 0) {
    // One spare byte so the closing read of zero needs no regrowing.
    read->bytes.resize(length + 1);
  }
  read_more(read);
}

}  // namespace

// Only the addresses of `assets` and `files` are kept, with no destroy callback, so both must
// outlive the context's use of the schemes. The const_cast merely fits the untyped pointer; the
// handlers cast back to const.
void register_uri_schemes(WebKitWebContext* context, const AssetTable& assets, const FileScope& files) {
  webkit_web_context_register_uri_scheme(context, std::string(app_scheme).c_str(), on_app_scheme,
                                         const_cast<AssetTable*>(&assets), nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(file_scheme).c_str(), on_file_scheme,
                                         const_cast<FileScope*>(&files), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure keeps the schemes from counting as mixed content on a secure page; CORS-enabled lets
  // pages of another origin request them.
  for (auto scheme : {app_scheme, file_scheme}) {
    std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

}  // namespace platform::desktop

namespace platform::desktop {

// The handler keeps the address of `store` and writes to it on each finished upload.
void register_upload_scheme(WebKitWebContext* context, UploadStore& store) {
  std::string name(upload_scheme);
  webkit_web_context_register_uri_scheme(context, name.c_str(), on_upload_scheme, &store, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

// The view owns a copy of the label and frees it when it is tagged again or destroyed, so the
// caller's string may go at once.
void tag_window_label(WebKitWebView* view, const std::string& label) {
  g_object_set_data_full(G_OBJECT(view), window_label_key, g_strdup(label.c_str()), g_free);
}

}  // namespace platform::desktop
