#pragma once
// `simulate_enter_keystroke`: presses and releases Return once for the focused application,
// queued behind any paste in progress so that Enter never lands before the pasted text.
#include <functional>

#include <asio/any_io_executor.hpp>

#include "dispatch/command_table.h"
#include "paste/paste.h"

namespace voxquill_lib::paste {

// Answers null, or the synthesiser's error text / "Failed to simulate Enter key: {}".
void simulate_enter_keystroke(asio::any_io_executor executor, KeyboardFactory keyboard,
                              std::move_only_function<void(dispatch::CommandReply)> done);

}  // namespace voxquill_lib::paste
