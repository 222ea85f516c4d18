#include "lib/command_bridge.h"

#include <mutex>
#include <optional>

#include "lib/invoke_handler.h"

namespace voxquill_lib {

using platform::desktop::Reply;

// The dispatcher drops the Responder of a name it does not know, which would answer "ended
// without an answer"; that answer is held back here so the framework rejects the call with
// "Command X not found" instead. A command that answers inside the dispatch (send_sigint) is
// held until the dispatch has returned too; a task may answer from any thread at any time.
platform::desktop::Application::InvokeHandler make_invoke_handler(std::shared_ptr<const CommandTable> table,
                                                                  platform::desktop::App& app) {
  return [table, &app](std::string command, Json args, std::string window, Reply& reply) -> bool {
    struct Pending {
      std::mutex mutex;
      bool attached = false;
      std::optional<CommandReply> early;
      Reply reply;
    };
    auto pending = std::make_shared<Pending>();
    Responder responder(command, [pending](CommandReply answer) {
      std::unique_lock lock(pending->mutex);
      if (!pending->attached) {
        pending->early = std::move(answer);
        return;
      }
      Reply target = std::move(pending->reply);
      lock.unlock();
      target.answer(std::move(answer));
    });
    CommandCall call{std::move(command), std::move(args), std::move(window), &app};
    if (!invoke_handler(*table, std::move(call), std::move(responder))) return false;

    std::unique_lock lock(pending->mutex);
    if (pending->early) {
      auto answer = std::move(*pending->early);
      lock.unlock();
      reply.answer(std::move(answer));
    } else {
      pending->reply = std::move(reply);
      pending->attached = true;
    }
    return true;
  };
}

}  // namespace voxquill_lib
