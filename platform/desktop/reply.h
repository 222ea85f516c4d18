#pragma once
// The answer to one call from a page (a plugin operation or an application command). Answers
// exactly once, from any thread: later answers are ignored, and a Reply dropped unanswered
// rejects its call, so a page never waits forever on a lost call.
#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform::desktop {

using Json = nlohmann::ordered_json;
using ReplyValue = std::expected<Json, Json>;

class Reply {
 public:
  using Sink = std::function<void(ReplyValue)>;

  Reply() = default;
  Reply(std::string what, Sink sink);
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void answer(ReplyValue value);
  void resolve(Json value) { answer(std::move(value)); }
  void reject(Json error) { answer(std::unexpected(std::move(error))); }
  bool answered() const { return !sink_; }

 private:
  std::string what_;
  Sink sink_;
};

}  // namespace platform::desktop
