/*
 * Queues one press of the Return key on the shared paste queue and reports the result through
 * done, with null for success.
 */
#include "lib/enter_keystroke.h"

#include "input/keyboard.h"
#include "lib/paste_queue.h"

namespace voxquill_lib {

void simulate_enter_keystroke(asio::any_io_executor executor, KeyboardFactory keyboard,
                              std::move_only_function<void(CommandReply)> done) {
  PasteQueue::instance().enqueue(
      executor, [keyboard = std::move(keyboard), done = std::move(done)]() mutable -> asio::awaitable<void> {
        // The keyboard is opened when the job runs, not when it is queued.
        auto synthesizer = keyboard();
        if (!synthesizer) {
          done(std::unexpected(Json(synthesizer.error())));
          co_return;
        }
        auto pressed = (*synthesizer)->tap(platform::input::keysym::kReturn);
        if (pressed) pressed = (*synthesizer)->sync();
        // Released before done is called, so the callback runs with the keyboard already closed.
        synthesizer->reset();
        if (!pressed) {
          done(std::unexpected(Json("Failed to simulate Enter key: " + pressed.error())));
          co_return;
        }
        done(Json(nullptr));
      });
}

}  // namespace voxquill_lib
