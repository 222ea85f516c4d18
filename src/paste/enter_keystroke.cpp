/*
 * Queues a job that builds a keyboard, taps Return and passes the outcome to the callback.
 */
#include "paste/enter_keystroke.h"

#include <asio/awaitable.hpp>

#include "paste/paste_queue.h"
#include "platform/input/keyboard.h"

namespace voxquill_lib::paste {

using dispatch::CommandReply;
using dispatch::Json;

namespace {

asio::awaitable<CommandReply> press_enter(KeyboardFactory keyboard) {
  auto synthesizer = keyboard();
  if (!synthesizer) co_return std::unexpected(Json(synthesizer.error()));
  auto pressed = (*synthesizer)->tap(platform::input::keysym::kReturn);
  // sync runs only after a successful tap, and its failure replaces the result, so both share one
  // error message.
  if (pressed) pressed = (*synthesizer)->sync();
  synthesizer->reset();
  if (!pressed) co_return std::unexpected(Json("Failed to simulate Enter key: " + pressed.error()));
  co_return Json(nullptr);
}

}  // namespace

void simulate_enter_keystroke(asio::any_io_executor executor, KeyboardFactory keyboard,
                              std::move_only_function<void(CommandReply)> done) {
  // The job moves its captures out, so it can run only once.
  PasteQueue::instance().enqueue(executor, [keyboard = std::move(keyboard), done = std::move(done)]() mutable {
    return answer_with(press_enter(std::move(keyboard)), std::move(done));
  });
}

}  // namespace voxquill_lib::paste
