#pragma once
// Signals a child that this process started through spawn_command and that is still running.
// Any other id is refused without signalling, so an id coming from the page can never reach
// another process of the user. send_sigint and kill_child_process both go through here.
#include <cstdint>
#include <string>
#include <string_view>

namespace voxquill_lib::process {

struct SignalOutcome {
  bool success = false;
  std::string message;
};

// `signal_name` is only for the messages: "{signal_name} sent to process {pid}" on success,
// "Failed to send {signal_name} to process {pid}: {errno name}: {description}" otherwise.
SignalOutcome signal_own_child(std::uint32_t pid, int signal, std::string_view signal_name);

}  // namespace voxquill_lib::process
