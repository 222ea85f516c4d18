#pragma once
// The answer to one call from a page: a plugin operation or an application command. It answers
// exactly once, from any thread: the first answer wins and later ones are ignored. A call whose
// every Reply is dropped unanswered is rejected with "command `<name>` ended without an answer",
// so a page never waits forever on a lost call.
//
//   void handler(const PluginCall& call, Reply reply) {
//     if (bad) return reply.reject("why");        // the page's promise rejects with "why"
//     reply.resolve(Json{{"ok", true}});
//   }
//
// Whoever calls into a handler does so through call_guarded(), so a handler that throws answers
// with the exception's message instead of leaving the call unanswered.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace platform::desktop {

using Json = nlohmann::ordered_json;
using ReplyValue = std::expected<Json, Json>;

class Reply {
 public:
  // Receives the one answer, on the thread that gives it.
  using Sink = std::function<void(ReplyValue)>;

  Reply() = default;
  Reply(std::string command, Sink sink);
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() = default;

  void answer(ReplyValue value);
  void resolve(Json value) { answer(std::move(value)); }
  void reject(Json error) { answer(std::unexpected(std::move(error))); }
  // True once the call has its answer (and for an empty or moved-from Reply).
  bool answered() const;

 private:
  struct Call;
  friend void call_guarded(Reply reply, const std::function<void(Reply)>& body);

  std::shared_ptr<Call> call_;
};

// Runs `body` with `reply`. If `body` throws, the call is rejected with the exception's message
// ("command failed with an unknown error" for anything that is not a std::exception), unless it
// was answered before the throw.
void call_guarded(Reply reply, const std::function<void(Reply)>& body);

}  // namespace platform::desktop
