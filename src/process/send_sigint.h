#pragma once
// `send_sigint`: asks a process that the interface started through spawn_command to stop.
// Only children of this process that are still running can be signalled; any other id is
// refused, so an id from outside can never reach another process of the user.
#include <cstdint>
#include <string>

#include "dispatch/command_table.h"

namespace voxquill_lib::process {

struct SigintResult {
  bool success = false;
  std::string message;
};

SigintResult send_sigint(std::uint32_t pid);

// {success, message}, keys in that order.
dispatch::Json sigint_result_json(const SigintResult& result);

// `send_sigint`, run inside the dispatch.
void register_graceful_shutdown_commands(dispatch::CommandTable& table);

}  // namespace voxquill_lib::process
