/*
 * Fetches one URL with a blocking libcurl transfer and returns either the whole body or a
 * classified error. libcurl hands the body in pieces to on_data, which gathers them in a Sink on
 * the stack of http_get, up to the byte limit. The outcome is then judged in a fixed order: size
 * limit, transport error, HTTP status.
 */
#include "platform/plugins/updater/http_get.h"

#include <memory>

#include <curl/curl.h>

namespace platform::plugins {
namespace {

struct Sink {
  std::string body;
  std::size_t max_bytes = 0;
  bool too_big = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  // A body of exactly max_bytes passes: with a limit of 100 and 90 bytes held, a piece of 10 is
  // kept and one of 11 ends the transfer.
  if (sink->body.size() + n > sink->max_bytes) {
    sink->too_big = true;
    return 0;  // ends the transfer
  }
  sink->body.append(data, n);
  return n;
}

}  // namespace

std::expected<HttpGetResponse, HttpGetError> http_get(const std::string& url,
                                                      const std::vector<std::pair<std::string, std::string>>& headers,
                                                      std::chrono::milliseconds timeout, std::size_t max_bytes) {
  // Runs once per process, on the first call; a failure is remembered, so later calls fail too.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return std::unexpected(HttpGetError{HttpGetError::Kind::Other, 0, "cannot start libcurl"});
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(HttpGetError{HttpGetError::Kind::Other, 0, "cannot start libcurl"});
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
  // libcurl does not copy the header list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned_list(list, curl_slist_free_all);

  Sink sink{{}, max_bytes, false};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Connecting gets at most 10 seconds of the total: a timeout of 30000 ms gives 10000 here, one
  // of 5000 gives 5000.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<long long>(timeout.count(), 10000)));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  CURLcode code = curl_easy_perform(c);
  // Tested first because a stop in on_data reaches libcurl as a plain write error, which would
  // hide the reason.
  if (sink.too_big)
    return std::unexpected(HttpGetError{HttpGetError::Kind::Other, 0,
                                        "the answer is larger than " + std::to_string(max_bytes) + " bytes"});
  if (code != CURLE_OK) {
    // A timeout counts as offline even when part of the body had arrived.
    bool offline = code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
                   code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT;
    std::string message = error[0] ? error : curl_easy_strerror(code);
    return std::unexpected(HttpGetError{offline ? HttpGetError::Kind::Offline : HttpGetError::Kind::Other, 0, message});
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Redirects have been followed by now, so this is the status of the last answer; a 304 is an
  // error here as well.
  if (status < 200 || status > 299)
    return std::unexpected(
        HttpGetError{HttpGetError::Kind::Status, status, "the server answered " + std::to_string(status)});
  return HttpGetResponse{status, std::move(sink.body)};
}

}  // namespace platform::plugins
