#pragma once
// `write_text`: pastes a transcript at the cursor of the focused application through the
// clipboard and a synthesised Control+V, then gives the clipboard back what it held before,
// unless something else was copied meanwhile. `simulate_enter_keystroke` lives beside it
// (enter_keystroke.h) and shares its queue.
//
// The sequence runs on the runtime's task executor, never on the main thread: the focused
// application fetches our text from the main loop while the sequence waits on timers.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "dispatch/command_table.h"
#include "platform/input/clipboard.h"
#include "platform/input/keyboard.h"

namespace voxquill_lib::paste {

// Creates the keystroke synthesiser for one command; its error text is the command's error.
using KeyboardFactory = std::function<std::expected<std::unique_ptr<platform::input::Keyboard>, std::string>()>;

// Runs `sequence` and hands its reply to `done` (the queue's jobs are built from this).
asio::awaitable<void> answer_with(asio::awaitable<dispatch::CommandReply> sequence,
                                  std::move_only_function<void(dispatch::CommandReply)> done);

// The XTest synthesiser on $DISPLAY.
KeyboardFactory default_keyboard_factory();

// Queues the clipboard sandwich for `text` and answers through `done` with one of the status
// strings or an error string.
void write_text(asio::any_io_executor executor, std::shared_ptr<platform::input::Clipboard> clipboard,
                KeyboardFactory keyboard, std::string text, std::move_only_function<void(dispatch::CommandReply)> done);

// `write_text` and `simulate_enter_keystroke`.
void register_paste_commands(dispatch::CommandTable& table);

}  // namespace voxquill_lib::paste
