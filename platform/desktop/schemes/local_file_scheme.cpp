/*
 * Answers each request of the scheme with a file's bytes or an empty error response. The path is
 * decoded, opened through the scope, measured, and matched with the Range header; the descriptor
 * then goes to a stream that the web view reads after the handler returns. One header set is built
 * up along the way and handed over with whichever response ends the request.
 */
#include "platform/desktop/schemes/local_file_scheme.h"

#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "logging/clip.h"
#include "logging/log.h"
#include "platform/desktop/schemes/byte_range.h"
#include "platform/desktop/schemes/loop_file_stream.h"
#include "platform/desktop/schemes/mime_type.h"
#include "platform/desktop/schemes/scheme_handler.h"

namespace platform::desktop {

namespace {

auto& logger() {
  static auto log = logging::get("platform::desktop::local_file_scheme");
  return log;
}

// Decodes in one pass, so "%41" becomes "A" and "%2541" becomes "%41". A percent sign without two
// hex digits after it stays as it is, and so does "+". The result may hold a NUL byte, which the
// scope refuses.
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

// A file inside the scope, by its absolute path; audio and video seek with Range.
void on_local_file_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto& files = *static_cast<const LocalFileScope*>(data);
  constexpr guint64 max_chunk = 8u << 20;
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_percent_decode(raw ? raw : "");
  // Made before the first exit so that error answers carry the cross-origin headers too. Every
  // path below gives this set away exactly once, so it is not freed here.
  SoupMessageHeaders* base = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(base, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(base, "Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
  soup_message_headers_append(base, "Accept-Ranges", "bytes");

  auto opened = files.open(path);
  if (!opened) {
    if (opened.error() == LocalFileScope::Refusal::Outside) {
      logger()->warn("File scheme refused a path outside its folders: {}", logging::clip(path));
      finish_with_status(request, 403, "Forbidden", base);
    } else {
      finish_with_status(request, 404, "Not Found", base);
    }
    return;
  }
  // From here until the stream takes it, this function owns the descriptor, and each early return
  // has to close it.
  int fd = *opened;
  struct stat info {};
  // The size is read from the opened descriptor, not from the path, so it belongs to the file that
  // will be served.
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
    // The "*" form tells the client the real size, from which it can form a valid range.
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
    // For "bytes=0-" on a file of 20971520 bytes the length becomes 8388608 and the header reads
    // "bytes 0-8388607/20971520". The cap applies to ranges only: a request for the whole file
    // gets its full length with 200.
    length = std::min<std::uint64_t>(range.range.length(), max_chunk);
    status = 206;
    soup_message_headers_append(base, "Content-Range",
                                fmt::format("bytes {}-{}/{}", first, first + length - 1, size).c_str());
  }
  // The stream now owns the descriptor, so there is no close after this line.
  GInputStream* stream = loop_file_stream_new(fd, first, length);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, status, status == 206 ? "Partial Content" : "OK");
  std::string mime(mime_type_for(path));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  soup_message_headers_append(base, "Content-Type", mime.c_str());
  soup_message_headers_append(base, "Content-Length", std::to_string(length).c_str());
  webkit_uri_scheme_response_set_http_headers(response, base);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops only this function's references; the request keeps what it needs to send the body.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_local_file_scheme(WebKitWebContext* context, const LocalFileScope& files) {
  // The callback data has to be a plain pointer; the handler casts it back to const and only reads
  // through it.
  register_secure_scheme(context, local_file_scheme, on_local_file_scheme, const_cast<LocalFileScope*>(&files));
}

}  // namespace platform::desktop
