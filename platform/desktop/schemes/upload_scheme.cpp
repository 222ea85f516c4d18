#include "platform/desktop/schemes/upload_scheme.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <string>

#include "logging/log.h"
#include "platform/desktop/schemes/app_scheme.h"
#include "platform/desktop/schemes/scheme_handler.h"
#include "platform/desktop/schemes/upload_room.h"

namespace platform::desktop {

namespace {

auto& logger() {
  static auto log = logging::get("platform::desktop::upload_scheme");
  return log;
}

constexpr const char* window_label_key = "voxquill-window-label";
// Far above any recording a page hands over (an hour of 48 kHz stereo float is 1.4 GB).
constexpr std::size_t max_upload = std::size_t{2} << 30;
constexpr guint upload_sweep_interval_s = 5;

SoupMessageHeaders* upload_headers() {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app_origin).c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
  return headers;
}

// One body being read from its stream: the store, the poster's window, and the bytes so far.
struct UploadRead {
  WebKitURISchemeRequest* request;
  GInputStream* body;
  UploadStore* store;
  std::string window;
  UploadStore::Bytes bytes;
  std::size_t filled = 0;
  std::size_t hint = 0;  // the length the page named; 0: none

  ~UploadRead() {
    g_object_unref(body);
    g_object_unref(request);
  }
};

void read_more(UploadRead* read);

// Lapsed uploads are dropped, and the memory of dropped or handed-out ones given back, on the
// main loop while the store holds anything, rather than at the next upload, which may never come.
void sweep_uploads_later(UploadStore& store) {
  static bool running = false;
  if (running) return;
  running = true;
  g_timeout_add_seconds_full(
      G_PRIORITY_LOW, upload_sweep_interval_s,
      [](gpointer data) -> gboolean {
        auto* uploads = static_cast<UploadStore*>(data);
        if (uploads->sweep()) return G_SOURCE_CONTINUE;
        running = false;
        return G_SOURCE_REMOVE;
      },
      &store, nullptr);
}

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
    if (read->filled > max_upload) {
      finish_with_status(read->request, 413, "Content Too Large", upload_headers());
      return;
    }
    read_more(read.release());
    return;
  }
  read->bytes.resize(read->filled);
  // The store keeps only what arrived: a buffer much larger than its body (a hint that lied)
  // gives its room back with one copy.
  if (upload_worth_shrinking(read->filled, read->bytes.capacity())) read->bytes.shrink_to_fit();
  std::string id = read->store->put(std::move(read->window), std::move(read->bytes));
  sweep_uploads_later(*read->store);
  auto* owned = new std::string(std::move(id));
  GBytes* gbytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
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

// Reads straight into the bytes the store will keep, in room that the bytes so far justify
// (upload_room.h).
void read_more(UploadRead* read) {
  if (read->bytes.empty())
    read->bytes.resize(first_upload_room(read->hint));
  else if (read->bytes.size() == read->filled)
    read->bytes.resize(next_upload_room(read->filled, read->hint));
  g_input_stream_read_async(read->body, read->bytes.data() + read->filled, read->bytes.size() - read->filled,
                            G_PRIORITY_DEFAULT, nullptr, on_body_read, read);
}

// The body's length as the page names it in the query ("?length=N"): a scheme's request carries no
// Content-Length, and growing the buffer by doubling costs a 23 MB body some 100-300 ms of copies
// and fresh pages. Only a guide to the buffer's room: a wrong hint costs regrowing or a shrink,
// never bytes, and never more memory than the body itself justifies.
std::size_t upload_length_hint(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr) : nullptr;
  if (!parsed) return 0;
  guint64 length = 0;
  if (const char* query = g_uri_get_query(parsed)) {
    if (GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr)) {
      const auto* value = static_cast<const char*>(g_hash_table_lookup(params, "length"));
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
  if (!label) {
    finish_with_status(request, 403, "Forbidden", upload_headers());
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // An empty body arrives without a stream.
  if (!body) body = g_memory_input_stream_new();
  auto* read = new UploadRead{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                              body,
                              static_cast<UploadStore*>(data),
                              label,
                              {},
                              0,
                              upload_length_hint(request)};
  read_more(read);
}

}  // namespace

void register_upload_scheme(WebKitWebContext* context, UploadStore& store) {
  register_secure_scheme(context, upload_scheme, on_upload_scheme, &store);
}

void tag_window_label(WebKitWebView* view, const std::string& label) {
  g_object_set_data_full(G_OBJECT(view), window_label_key, g_strdup(label.c_str()), g_free);
}

}  // namespace platform::desktop
