#pragma once
// One HTTP(S) request with a streamed response, over libcurl. Every HTTP transfer of the program
// belongs here, so the rules hold everywhere: only http and https, on the first request and
// on every redirect; a bounded number of redirects; a body that ends before its declared length
// or chunked framing is an error, never a short success; a cancel stops the transfer at the next
// chunk or progress tick.
//
//   http::Request request = http::default_request("https://example.org/model.bin");
//   http::Handlers on;
//   on.head  = [&](const http::ResponseHead& head) { return head.status == 200; };  // false stops
//   on.chunk = [&](std::span<const std::byte> bytes) { return write(bytes); };     // false stops
//   auto done = http::perform(request, on, cancel);  // blocks: call it from a worker thread
//
// head() runs once, for the final response after redirects; chunk() then runs for each piece of
// its body as it arrives (content codings are not requested, so the pieces are the bytes the
// declared length counts).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform::http {

using Header = std::pair<std::string, std::string>;

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;               // bytes; sent with any method when present
  long max_redirects = 10;                       // 0: a redirect is answered as it is, not followed
  std::chrono::milliseconds connect_timeout{0};  // 0: curl's default
  long receive_buffer = 0;                       // bytes per read; 0: curl's default (16 KiB)
};

Request default_request(std::string url);

struct ResponseHead {
  long status = 0;
  std::string status_text;                      // the reason phrase ("" for HTTP/2)
  std::string url;                              // after redirects
  std::vector<Header> headers;                  // as received, in order, names as sent
  std::optional<std::uint64_t> content_length;  // the declared length, when there is one
};

struct Handlers {
  std::function<bool(const ResponseHead&)> head;
  std::function<bool(std::span<const std::byte>)> chunk;
};

struct Error {
  enum class Kind {
    InvalidRequest,  // not an http(s) address, a bad method, ...
    Network,         // could not connect, resolve, TLS, too many redirects, redirect to another scheme
    BodyCut,         // the body ended before its declared end
    Stopped,         // a handler returned false
    Cancelled,
  };
  Kind kind;
  std::string message;
};

// Shared between the thread that performs a request and whoever may cancel it.
class CancelFlag {
 public:
  void cancel() { flag_->store(true); }
  bool cancelled() const { return flag_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

// Runs the request to its end on the calling thread.
std::expected<void, Error> perform(const Request& request, const Handlers& handlers, const CancelFlag& cancel = {});

}  // namespace platform::http
