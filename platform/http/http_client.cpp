/*
 * Performs one blocking HTTP or HTTPS request on a fresh libcurl easy handle and streams the
 * answer to the caller's handlers. perform() validates the request, turns its fields into curl
 * options and then blocks in curl_easy_perform. During that call curl hands header lines, body
 * pieces and progress ticks to the three callbacks, which all reach one Transfer on perform's
 * stack. The Transfer notes whether the head was delivered and whether a handler stopped it;
 * perform reads these notes and the cancel flag afterwards, because curl's result code alone
 * cannot tell such endings from ordinary failures.
 */
#include "platform/http/http_client.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

namespace platform::http {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlText {
  void operator()(char* p) const { curl_free(p); }
};

// Must run before the first curl handle is made. Concurrent first requests wait in call_once until
// the one initialisation has finished.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The size test comes first because std::equal reads as many characters of `s` as the prefix has.
// The casts matter too: std::tolower is undefined for a negative char.
bool iequals_prefix(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The result is a view into the caller's buffer, so whatever must outlive a callback has to be
// copied out of it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// RFC 9110 token characters: what a method or a header name may hold.
bool is_token(std::string_view s) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || extra.find(c) != std::string_view::npos;
  });
}

// A header value may not end the line it stands on: that would let a caller's value add headers.
bool is_header_value(std::string_view s) {
  // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
  // end before it. A NUL in a value would also cut the header short where it is passed on as a C
  // string.
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Parses the URL with curl's own parser, so that this test and the transfer read it alike. A URL
// without a scheme, such as "example.org/x", is refused, since flags 0 asks curl neither to guess
// nor to assume one.
std::expected<void, Error> check(const Request& request) {
  auto invalid = [](std::string message) {
    return std::unexpected(Error{Error::Kind::InvalidRequest, std::move(message)});
  };
  if (!is_token(request.method)) return invalid("invalid HTTP method");
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return invalid("invalid header name: " + name);
    if (!is_header_value(value)) return invalid("invalid value for header " + name);
  }
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
    return invalid("invalid URL: " + request.url);
  }
  // curl allocates this text and the caller must release it with curl_free, hence the CurlText
  // owner. `s` below only views it.
  char* raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return invalid("invalid URL: " + request.url);
  std::unique_ptr<char, CurlText> scheme(raw);
  std::string_view s(scheme.get());
  if (s != "http" && s != "https") return invalid("scheme not allowed: " + std::string(s) + " (only http and https)");
  return {};
}

// State of one transfer, reached by the callbacks through their user pointer. The pointers borrow
// perform's arguments and handle, so it must not outlive that call.
struct Transfer {
  CURL* curl = nullptr;
  const Request* request = nullptr;
  const Handlers* handlers = nullptr;
  const CancelFlag* cancel = nullptr;

  ResponseHead head;
  bool location_seen = false;
  bool head_delivered = false;
  bool stopped = false;

  // Takes one header line per call; the blank line ending a header block is what triggers delivery
  // of the head. Returning anything but the line's size makes curl abort the transfer, which is
  // how a cancel or a refusing handler ends it.
  std::size_t on_header(std::string_view line) {
    if (cancel->cancelled()) return 0;
    if (line.starts_with("HTTP/")) {
      // A new response (interim, redirect or final): forget the previous one's headers.
      head.headers.clear();
      location_seen = false;
      // For "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, leaving "Not Found". "HTTP/2 200"
      // has no second space, so the reason stays empty.
      std::string_view rest = trim(line);
      auto first = rest.find(' ');
      auto second = first == std::string_view::npos ? first : rest.find(' ', first + 1);
      head.status_text = second == std::string_view::npos ? std::string() : std::string(trim(rest.substr(second + 1)));
      return line.size();
    }
    std::string_view text = trim(line);
    if (!text.empty()) {
      auto colon = text.find(':');
      if (colon != std::string_view::npos) {
        head.headers.emplace_back(std::string(text.substr(0, colon)), std::string(trim(text.substr(colon + 1))));
      }
      if (iequals_prefix(text, "location:")) location_seen = true;
      return line.size();
    }

    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return line.size();
    // curl follows this one (or fails on it); the caller sees only where it ends.
    if (code >= 300 && code < 400 && location_seen && request->max_redirects > 0) return line.size();
    head.status = code;
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    head.url = effective ? effective : request->url;
    // curl reports -1 when no length was declared, so content_length then stays empty, while a
    // declared 0 is kept as 0.
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
    // Set even without a head handler: on_body needs it to accept data, and perform uses it to
    // tell a cut body from a request that never got its response.
    head_delivered = true;
    if (handlers->head && !handlers->head(head)) {
      stopped = true;
      return 0;
    }
    return line.size();
  }

  // The span points into curl's buffer and is valid only during the handler's call; a handler that
  // keeps the bytes must copy them.
  std::size_t on_body(const char* data, std::size_t size) {
    if (cancel->cancelled()) return 0;
    if (!head_delivered) return 0;  // a body without a response head (HTTP/0.9): nothing to hand over
    if (handlers->chunk && !handlers->chunk(std::span(reinterpret_cast<const std::byte*>(data), size))) {
      stopped = true;
      return 0;
    }
    return size;
  }
};

std::size_t header_callback(char* buffer, std::size_t size, std::size_t count, void* user) {
  return static_cast<Transfer*>(user)->on_header(std::string_view(buffer, size * count));
}

std::size_t write_callback(char* buffer, std::size_t size, std::size_t count, void* user) {
  return static_cast<Transfer*>(user)->on_body(buffer, size * count);
}

// Also runs while nothing arrives (about once a second), so a cancel reaches a stalled transfer.
int progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancel->cancelled() ? 1 : 0;
}

}  // namespace

Request default_request(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

std::expected<void, Error> perform(const Request& request, const Handlers& handlers, const CancelFlag& cancel) {
  ensure_curl_initialised();
  if (auto ok = check(request); !ok) return ok;
  if (cancel.cancelled()) return std::unexpected(Error{Error::Kind::Cancelled, "request cancelled"});

  std::unique_ptr<CURL, CurlDeleter> owner(curl_easy_init());
  if (!owner) return std::unexpected(Error{Error::Kind::Network, "could not create an HTTP client"});
  CURL* c = owner.get();

  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way to send a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    // Appending to a non-empty list returns the same head pointer, so the old ownership is
    // released before reset; otherwise reset would free the list just grown. On failure the old
    // list is untouched and still owned, so the early return frees it.
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (!grown) return std::unexpected(Error{Error::Kind::InvalidRequest, "out of memory for headers"});
    (void)header_list.release();
    header_list.reset(grown);
  }

  // curl adds a form Content-Type to any body the caller did not label, and an Expect header to
  // large ones; a request carries only the headers its caller gave ("Name:" removes curl's own).
  auto has_header = [&](std::string_view wanted) {
    return std::any_of(request.headers.begin(), request.headers.end(), [&](const Header& h) {
      // Equal sizes turn the prefix test into a whole-name match: "Content-Type-Extra" does not
      // count as "Content-Type".
      return h.first.size() == wanted.size() && iequals_prefix(h.first, wanted);
    });
  };
  for (const char* own : {"Content-Type", "Expect"}) {
    if (!request.body || has_header(own)) continue;
    curl_slist* grown = curl_slist_append(header_list.get(), (std::string(own) + ":").c_str());
    if (!grown) return std::unexpected(Error{Error::Kind::InvalidRequest, "out of memory for headers"});
    (void)header_list.release();
    header_list.reset(grown);
  }

  Transfer t;
  t.curl = c;
  t.request = &request;
  t.handlers = &handlers;
  t.cancel = &cancel;
  // Starts zeroed, so an empty text after the transfer means curl wrote no detail and the generic
  // message is used.
  char detail[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // check() saw only the first URL; this holds each redirect target to the same two schemes.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects);
  static const std::string no_body;
  // Both choices are existing strings, so nothing is copied. That matters because
  // CURLOPT_POSTFIELDS keeps just the pointer, which must stay valid until the transfer ends.
  const std::string& body = request.body ? *request.body : no_body;
  if (request.method == "HEAD") {
    // Tells curl to expect no body; with merely the method's name changed, it could wait for the
    // declared length of a body that never comes.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST" || request.body) {
    // With the size given, curl does not look for a terminating NUL, so a body may contain zero
    // bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  }
  // A plain POST lets curl turn it into a GET on a 303 (and 301/302), as browsers do; any other
  // method is kept across redirects.
  if (request.method != "POST" && request.method != "HEAD" && (request.method != "GET" || request.body)) {
    // Setting POSTFIELDS switches curl to POST, so a PUT, or a GET with a body, needs its own name
    // put back here.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (header_list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  }
  if (request.receive_buffer > 0) curl_easy_setopt(c, CURLOPT_BUFFERSIZE, request.receive_buffer);
  // Keeps a proxy's reply to CONNECT out of on_header, where it would look like the server's own
  // response.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Stops libcurl from using signals for timeouts, which would be unsafe with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_callback);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Progress reporting is off by default, and progress_callback would then not run.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress_callback);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  CURLcode rc = curl_easy_perform(c);
  // The order of these tests decides the error's kind. Cancels and handler stops also surface as
  // curl errors, so they are sorted out before `rc` is read; a cancel wins even if the transfer
  // had just completed. After that, any failure following a delivered head, such as a connection
  // reset midway, counts as a cut body.
  if (cancel.cancelled()) return std::unexpected(Error{Error::Kind::Cancelled, "request cancelled"});
  if (t.stopped) return std::unexpected(Error{Error::Kind::Stopped, "stopped by the receiver"});
  std::string message = *detail ? detail : curl_easy_strerror(rc);
  if (rc == CURLE_PARTIAL_FILE || (rc != CURLE_OK && t.head_delivered)) {
    return std::unexpected(Error{Error::Kind::BodyCut, "response body cut short: " + message});
  }
  if (rc == CURLE_UNSUPPORTED_PROTOCOL) {
    return std::unexpected(
        Error{Error::Kind::Network, "redirect to a scheme other than http or https refused: " + message});
  }
  if (rc != CURLE_OK) return std::unexpected(Error{Error::Kind::Network, message});
  // Without this, a transfer that curl calls successful could be reported as done though the head
  // handler was never called.
  if (!t.head_delivered) return std::unexpected(Error{Error::Kind::Network, "no response received"});
  return {};
}

}  // namespace platform::http
