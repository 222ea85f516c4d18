#include "process/kill_child_process.h"

#include <signal.h>

#include "logging/try.h"
#include "process/signal_child.h"

namespace voxquill_lib::process {

using dispatch::CommandArgs;
using dispatch::CommandCall;
using dispatch::CommandReply;
using dispatch::CommandTable;
using dispatch::Json;
using dispatch::RunMode;

CommandReply kill_child_process(std::uint32_t pid) {
  auto outcome = signal_own_child(pid, SIGKILL, "SIGKILL");
  if (!outcome.success) return std::unexpected(Json(std::move(outcome.message)));
  return nullptr;
}

void register_kill_child_command(CommandTable& table) {
  table.add("kill_child_process", RunMode::Task, [](const CommandCall& call) -> CommandReply {
    return kill_child_process(TRY(CommandArgs(call.command, call.args).u32("pid")));
  });
}

}  // namespace voxquill_lib::process
