#pragma once
// `kill_child_process`: ends at once (SIGKILL) a process that spawn_command started and that is
// still running, for a recorder child that did not stop on send_sigint. The page's shell kill
// stays refused: this command reaches our own children only, any other id is refused.
#include <cstdint>

#include "dispatch/command_table.h"

namespace voxquill_lib::process {

// Null on success; otherwise the reason, e.g. "Failed to send SIGKILL to process 42: EPERM: …
// (not a process started by this application)".
dispatch::CommandReply kill_child_process(std::uint32_t pid);

void register_kill_child_command(dispatch::CommandTable& table);

}  // namespace voxquill_lib::process
