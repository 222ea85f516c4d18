#pragma once
// One page fetch in flight: the request as the page described it, then its response head and
// its body handed to the page chunk by chunk as the page asks for them. The transfer runs on a
// worker thread; it holds back when the page reads slower than the network delivers (at most
// a few chunks wait in memory) and stops at once when the page cancels or closes it.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/desktop/ipc/reply.h"
#include "platform/http/http_client.h"
#include "platform/plugins/resources/resource_table.h"

namespace platform::plugins {

class FetchRequest final : public Resource, public std::enable_shared_from_this<FetchRequest> {
 public:
  explicit FetchRequest(http::Request request) : request_(std::move(request)) {}

  // Runs the transfer on the calling (worker) thread; `send` is answered with the head, or
  // rejected when no response arrives.
  void run(desktop::Reply send);
  // False when the request was already sent.
  bool claim_send();
  // Answers with the next chunk followed by a 0 byte, or a single 1 byte at the end of the body.
  void read(desktop::Reply reply);
  void close() override;
  // Runs once, on any thread, after the page has been given the end of the body or its error.
  void on_drained(std::function<void()> fn) { on_drained_ = std::move(fn); }

 private:
  bool on_head(const http::ResponseHead& head);
  bool on_chunk(std::span<const std::byte> bytes);
  void finish(std::optional<http::Error> error);
  // The answer to a read from what is queued, and whether it ends the body. Holds mutex_.
  std::pair<desktop::ReplyValue, bool> next_answer();
  void drained();
  std::string error_message() const;

  static constexpr std::size_t max_buffered = 1 << 20;

  http::Request request_;
  http::CancelFlag cancel_;
  std::mutex mutex_;
  std::condition_variable room_;
  bool sent_ = false;
  std::optional<desktop::Reply> send_;
  std::optional<desktop::Reply> read_;
  std::deque<std::string> chunks_;
  std::size_t buffered_ = 0;
  bool finished_ = false;
  std::optional<http::Error> error_;
  std::function<void()> on_drained_;
  std::once_flag drained_once_;
};

}  // namespace platform::plugins
