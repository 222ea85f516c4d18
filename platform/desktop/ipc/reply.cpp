#include "platform/desktop/ipc/reply.h"

#include <exception>
#include <mutex>
#include <utility>

#include "logging/log.h"

namespace platform::desktop {

// One call's answer slot, shared by the Reply the handler holds and, while a handler runs, by
// call_guarded(): a throw unwinds the handler's Reply, and the guard still answers with the
// reason. The slot answers "ended without an answer" only when the last holder lets go.
struct Reply::Call {
  Call(std::string command, Sink sink) : command(std::move(command)), sink(std::move(sink)) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    if (sink) sink(std::unexpected(Json("command `" + command + "` ended without an answer")));
  }

  void answer(ReplyValue value) {
    Sink taken;
    {
      std::lock_guard lock(mutex);
      taken = std::exchange(sink, nullptr);
    }
    if (taken) taken(std::move(value));
  }

  bool answered() {
    std::lock_guard lock(mutex);
    return !sink;
  }

  const std::string command;
  std::mutex mutex;
  Sink sink;
};

Reply::Reply(std::string command, Sink sink) : call_(std::make_shared<Call>(std::move(command), std::move(sink))) {}

void Reply::answer(ReplyValue value) {
  if (call_) call_->answer(std::move(value));
}

bool Reply::answered() const {
  return !call_ || call_->answered();
}

void call_guarded(Reply reply, const std::function<void(Reply)>& body) {
  std::shared_ptr<Reply::Call> held = reply.call_;
  std::string reason;
  try {
    body(std::move(reply));
    return;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "command failed with an unknown error";
  }
  if (!held) return;
  static auto log = logging::get("platform::desktop::reply");
  log->error("command `{}` failed: {}", held->command, reason);
  held->answer(std::unexpected(Json(std::move(reason))));
}

}  // namespace platform::desktop
