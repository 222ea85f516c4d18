/*
 * Delivers one answer through a sink, where an empty sink_ marks a Reply that has answered, was
 * moved from or never had one.
 */
#include "desktop/reply.h"

#include <utility>

namespace platform::desktop {

Reply::Reply(std::string what, Sink sink) : what_(std::move(what)), sink_(std::move(sink)) {}

Reply::Reply(Reply&& other) noexcept : what_(std::move(other.what_)), sink_(std::exchange(other.sink_, nullptr)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (sink_) reject("`" + what_ + "` ended without an answer");
    what_ = std::move(other.what_);
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) reject("`" + what_ + "` ended without an answer");
}

void Reply::answer(ReplyValue value) {
  // sink_ is emptied before the call, so an answer made from inside the sink does nothing.
  if (auto sink = std::exchange(sink_, nullptr)) sink(std::move(value));
}

}  // namespace platform::desktop
