#pragma once
// One small HTTP GET for the updater: the whole body in memory, http and https only (redirects
// too, at most 5), a size cap. Kept behind this function so it can move onto the program's
// shared HTTP module.
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace platform::plugins {

struct HttpGetError {
  enum class Kind {
    Offline,  // no route to the server: name lookup, connection, time-out
    Status,   // the server answered with a status that is not 2xx
    Other,
  };
  Kind kind = Kind::Other;
  long status = 0;
  std::string message;
};

struct HttpGetResponse {
  long status = 0;
  std::string body;
};

std::expected<HttpGetResponse, HttpGetError> http_get(const std::string& url,
                                                      const std::vector<std::pair<std::string, std::string>>& headers,
                                                      std::chrono::milliseconds timeout, std::size_t max_bytes);

}  // namespace platform::plugins
