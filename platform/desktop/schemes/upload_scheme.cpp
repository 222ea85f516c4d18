#include "platform/desktop/schemes/upload_scheme.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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
constexpr guint upload_sweep_interval_s = 5;
// The block a body is read in, off the main thread.
constexpr std::size_t upload_read_block = 256 * 1024;

SoupMessageHeaders* upload_headers() {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app_origin).c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
  return headers;
}

// One body being read: the request, its body stream, where it goes, and how it ended.
struct UploadRead {
  WebKitURISchemeRequest* request;
  GInputStream* body;
  UploadStore* store;
  std::string window;
  std::size_t hint = 0;  // the length the page named; 0: none
  // Set by the reading thread: the id on success, or the status to answer.
  std::string id;
  int status = 200;
  const char* reason = "OK";

  ~UploadRead() {
    g_object_unref(body);
    g_object_unref(request);
  }
};

// Reads the whole body on a thread of GIO's pool: a body may be as large as a recording of an
// hour, and the main thread must not spend a moment per block on it. The bytes go through a small
// staging block into room reserved for the named length: reserved memory is only taken as it is
// written, so a length that lies costs address space, never memory, and no byte is written twice
// into fresh pages.
void read_body(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* read = static_cast<UploadRead*>(data);
  auto fail = [&](int status, const char* reason) {
    read->status = status;
    read->reason = reason;
    g_task_return_boolean(task, TRUE);
  };
  UploadStore::Bytes bytes;
  bytes.reserve(read->hint);
  std::vector<std::uint8_t> block(upload_read_block);
  for (;;) {
    GError* error = nullptr;
    gssize got = g_input_stream_read(read->body, block.data(), block.size(), nullptr, &error);
    if (got < 0) {
      logger()->warn("An upload's body could not be read: {}", error ? error->message : "unknown error");
      g_clear_error(&error);
      return fail(500, "Internal Server Error");
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > max_upload_bytes) return fail(413, "Content Too Large");
    bytes.insert(bytes.end(), block.data(), block.data() + got);
  }
  // The store keeps only what arrived: room much larger than its body (a length that lied) is
  // given back with one copy of the body.
  if (upload_worth_shrinking(bytes.size(), bytes.capacity())) bytes.shrink_to_fit();
  read->id = read->store->put(std::move(read->window), std::move(bytes));
  g_task_return_boolean(task, TRUE);
}

// Back on the main thread: the answer, with the id as its body.
void on_body_read(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<UploadRead> read(static_cast<UploadRead*>(data));
  g_task_propagate_boolean(G_TASK(result), nullptr);
  if (read->status != 200) {
    finish_with_status(read->request, read->status, read->reason, upload_headers());
    return;
  }
  sweep_uploads_later(*read->store);
  auto* owned = new std::string(std::move(read->id));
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

// The body's length as the page names it in the query ("?length=N"): a scheme's request carries
// no Content-Length. The room it reserves is only taken as bytes arrive.
std::size_t upload_length_hint(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr) : nullptr;
  if (!parsed) return 0;
  guint64 length = 0;
  if (const char* query = g_uri_get_query(parsed)) {
    if (GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr)) {
      const auto* value = static_cast<const char*>(g_hash_table_lookup(params, "length"));
      if (!value || !g_ascii_string_to_unsigned(value, 10, 0, max_upload_bytes, &length, nullptr)) length = 0;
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
  auto* read = new UploadRead{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), body, static_cast<UploadStore*>(data),
                              label, upload_length_hint(request)};
  GTask* task = g_task_new(nullptr, nullptr, on_body_read, read);
  g_task_set_task_data(task, read, nullptr);
  g_task_run_in_thread(task, read_body);
  g_object_unref(task);
}

}  // namespace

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

void register_upload_scheme(WebKitWebContext* context, UploadStore& store) {
  register_secure_scheme(context, upload_scheme, on_upload_scheme, &store);
}

void tag_window_label(WebKitWebView* view, const std::string& label) {
  g_object_set_data_full(G_OBJECT(view), window_label_key, g_strdup(label.c_str()), g_free);
}

}  // namespace platform::desktop
