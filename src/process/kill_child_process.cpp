/*
 * Answers kill_child_process by trying signal_own_child first. The form with an output path goes
 * on to end_orphaned_recorder if that fails and the registry does not track the id; the handler
 * picks it only when outputPath was given.
 */
#include "process/kill_child_process.h"

#include <signal.h>

#include "logging/try.h"
#include "process/child_registry.h"
#include "process/orphaned_recorder.h"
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

CommandReply kill_child_process(std::uint32_t pid, const std::filesystem::path& output_path,
                                const std::filesystem::path& recordings_folder) {
  // Our own child first: the usual case, and the registry's answer needs no look at /proc.
  auto own = signal_own_child(pid, SIGKILL, "SIGKILL");
  if (own.success) return nullptr;
  // The range check must come before the cast: 2147483648 does not fit a 32-bit pid_t and would
  // turn negative. A child still tracked is ours, so its failure is final and the orphan route is
  // not tried.
  if (pid > 2147483647u || ChildRegistry::instance().tracks(static_cast<pid_t>(pid)))
    return std::unexpected(Json(std::move(own.message)));
  auto ended = end_orphaned_recorder(static_cast<pid_t>(pid), output_path, recordings_folder, SIGKILL);
  // Both reasons are reported, as either route could have been the one the caller expected.
  if (!ended) return std::unexpected(Json(std::move(own.message) + "; " + ended.error()));
  return nullptr;
}

void register_kill_child_command(CommandTable& table, std::filesystem::path recordings_folder) {
  table.add("kill_child_process", RunMode::Task, [recordings_folder](const CommandCall& call) -> CommandReply {
    CommandArgs args(call.command, call.args);
    auto pid = TRY(args.u32("pid"));
    auto output = TRY(args.optional_string("outputPath"));
    if (!output) return kill_child_process(pid);
    return kill_child_process(pid, *output, recordings_folder);
  });
}

}  // namespace voxquill_lib::process
