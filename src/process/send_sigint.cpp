/*
 * Passes SIGINT to signal_own_child and reports the outcome as a JSON object with a success flag
 * and a message.
 */
#include "process/send_sigint.h"

#include <signal.h>

#include "platform/desktop/ipc/command_args.h"
#include "process/signal_child.h"

namespace voxquill_lib::process {

using dispatch::CommandArgs;
using dispatch::CommandCall;
using dispatch::CommandReply;
using dispatch::CommandTable;
using dispatch::Json;
using dispatch::RunMode;

SigintResult send_sigint(std::uint32_t pid) {
  auto outcome = signal_own_child(pid, SIGINT, "SIGINT");
  return {outcome.success, std::move(outcome.message)};
}

Json sigint_result_json(const SigintResult& result) {
  Json json = Json::object();
  json["success"] = result.success;
  json["message"] = result.message;
  return json;
}

void register_graceful_shutdown_commands(CommandTable& table) {
  table.add("send_sigint", RunMode::Sync, [](const CommandCall& call) -> CommandReply {
    auto pid = CommandArgs(call.command, call.args).u32("pid");
    if (!pid) return std::unexpected(pid.error());
    // A signal that could not be sent is still a normal reply, with success false and the reason
    // in message; the error branch above covers only a pid argument that could not be read.
    return sigint_result_json(send_sigint(*pid));
  });
}

}  // namespace voxquill_lib::process
