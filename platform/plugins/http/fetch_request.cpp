/*
 * Runs one HTTP request and passes its response to the page through replies that may wait for
 * data. run keeps a worker thread in http::perform, whose callbacks answer the send with the head
 * and give body chunks to a waiting read or queue them. finish records how the transfer ended, and
 * reads empty the queue before they see that end. The worker and the callers of read and close
 * share this state under mutex_.
 */
#include "platform/plugins/http/fetch_request.h"

#include <tuple>
#include <utility>

namespace platform::plugins {
namespace {

using desktop::Json;

// The trailing byte tells data from the end: "ab" becomes 61 62 00 in hex, and the empty last
// answer is the single byte 01. Data that itself ends in 01 still gets a 00 after it.
Json chunk_answer(const std::string& bytes, bool last) {
  Json::binary_t out(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  out.push_back(last ? 1 : 0);
  return Json::binary(std::move(out));
}

Json head_answer(const http::ResponseHead& head) {
  Json headers = Json::array();
  // A list of pairs, unlike an object, keeps the order and repeated names.
  for (const auto& [name, value] : head.headers) headers.push_back(Json::array({name, value}));
  return Json{{"status", head.status}, {"statusText", head.status_text}, {"url", head.url}, {"headers", headers}};
}

}  // namespace

bool FetchRequest::claim_send() {
  std::lock_guard lock(mutex_);
  return !std::exchange(sent_, true);
}

void FetchRequest::run(desktop::Reply send) {
  {
    std::lock_guard lock(mutex_);
    send_ = std::move(send);
  }
  http::Handlers on;
  on.head = [this](const http::ResponseHead& head) { return on_head(head); };
  on.chunk = [this](std::span<const std::byte> bytes) { return on_chunk(bytes); };
  auto done = http::perform(request_, on, cancel_);
  finish(done ? std::nullopt : std::optional(done.error()));
}

bool FetchRequest::on_head(const http::ResponseHead& head) {
  std::lock_guard lock(mutex_);
  if (send_) {
    send_->resolve(head_answer(head));
    send_.reset();
  }
  return !cancel_.cancelled();
}

bool FetchRequest::on_chunk(std::span<const std::byte> bytes) {
  std::unique_lock lock(mutex_);
  std::string chunk(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A read waits only while the queue is empty, so giving it this chunk directly keeps the body in
  // order.
  if (read_) {
    read_->resolve(chunk_answer(chunk, false));
    read_.reset();
    return !cancel_.cancelled();
  }
  // Counted before the wait, so the queue can pass max_buffered (1048576) by one chunk: 1040000 +
  // 16384 = 1056384 waits until reads bring it down.
  buffered_ += chunk.size();
  chunks_.push_back(std::move(chunk));
  // Hold the transfer (and with it the socket) until the page has read some of it.
  room_.wait(lock, [this] { return buffered_ <= max_buffered || cancel_.cancelled(); });
  return !cancel_.cancelled();
}

void FetchRequest::finish(std::optional<http::Error> error) {
  std::optional<desktop::Reply> reply;
  desktop::ReplyValue answer;
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    error_ = std::move(error);
    request_.body.reset();  // an upload can be large; it is not needed any more
    // Still set only when no head came; the request then ends here without a read.
    if (send_) {
      reply = std::move(send_);
      // Moving from an optional leaves it engaged, so this reset is what marks the send as
      // answered.
      send_.reset();
      answer = std::unexpected(Json(error_ ? error_message() : std::string("no response received")));
      ended = true;
    } else if (read_ && chunks_.empty()) {
      reply = std::move(read_);
      read_.reset();
      std::tie(answer, ended) = next_answer();
    }
  }
  // The page may read again as soon as it has the answer: by then a finished request is gone.
  if (ended) drained();
  if (reply) reply->answer(std::move(answer));
}

std::string FetchRequest::error_message() const {
  return error_->kind == http::Error::Kind::Cancelled ? std::string("Request cancelled") : error_->message;
}

std::pair<desktop::ReplyValue, bool> FetchRequest::next_answer() {
  // Queued data goes first even after a failure, so the page gets what arrived before the error.
  if (!chunks_.empty()) {
    std::string chunk = std::move(chunks_.front());
    chunks_.pop_front();
    buffered_ -= chunk.size();
    room_.notify_all();
    return {chunk_answer(chunk, false), false};
  }
  if (error_) return {std::unexpected(Json(error_message())), true};
  return {chunk_answer({}, true), true};
}

void FetchRequest::read(desktop::Reply reply) {
  desktop::ReplyValue answer;
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    if (!sent_) return reply.reject("the request has not been sent");
    if (read_) return reply.reject("a read of this body is already waiting");
    if (chunks_.empty() && !finished_) {
      // Parked for on_chunk, finish or close to answer.
      read_ = std::move(reply);
      return;
    }
    std::tie(answer, ended) = next_answer();
  }
  if (ended) drained();
  reply.answer(std::move(answer));
}

void FetchRequest::drained() {
  auto keep = shared_from_this();  // the callback may drop the table's reference
  std::call_once(drained_once_, [this] {
    if (on_drained_) on_drained_();
  });
}

void FetchRequest::close() {
  // The flag is set before the lock is taken, so on_chunk either sees it when testing its
  // condition or is already waiting and gets the notify. A waiting send is left for finish to
  // reject.
  cancel_.cancel();
  std::lock_guard lock(mutex_);
  room_.notify_all();
  // A read waiting on a body that will never come must not hang the page.
  if (read_) {
    read_->reject("Request cancelled");
    read_.reset();
  }
}

}  // namespace platform::plugins
