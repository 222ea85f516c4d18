#include "process/send_sigint.h"

#include <signal.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "desktop/ipc/command_args.h"
#include "process/child_registry.h"

namespace voxquill_lib::process {
namespace {

// The largest id a process can have; larger values would turn negative in the conversion to
// pid_t, and kill() takes negative ids as process groups (-1: every process we may signal).
constexpr std::uint32_t kMaxPid = 2147483647;

std::string errno_text(int error) {
  const char* name = strerrorname_np(error);
  const char* description = strerrordesc_np(error);
  return fmt::format("{}: {}", name ? name : "E?", description ? description : "unknown error");
}

}  // namespace

SigintResult send_sigint(std::uint32_t pid) {
  if (pid == 0 || pid > kMaxPid)
    return {false, fmt::format("Invalid process id {}: SIGINT not sent", pid)};
  const auto id = static_cast<pid_t>(pid);

  auto sent = ChildRegistry::instance().send(id, SIGINT);
  if (sent) return {true, fmt::format("SIGINT sent to process {}", pid)};

  using Kind = ChildRegistry::SignalError;
  switch (sent.error().kind) {
    case Kind::Failed:
      return {false, fmt::format("Failed to send SIGINT to process {}: {}", pid, errno_text(sent.error().error))};
    case Kind::Exited:
      return {false, fmt::format("Failed to send SIGINT to process {}: {}", pid, errno_text(ESRCH))};
    case Kind::NotOurs:
      break;
  }
  // Not a child we started: say whether it exists at all (signal 0 probes without signalling),
  // and refuse either way.
  if (::kill(id, 0) != 0 && errno == ESRCH)
    return {false, fmt::format("Failed to send SIGINT to process {}: {}", pid, errno_text(ESRCH))};
  return {false, fmt::format("Failed to send SIGINT to process {}: {} (not a process started by this application)",
                             pid, errno_text(EPERM))};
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
    return sigint_result_json(send_sigint(*pid));
  });
}

}  // namespace voxquill_lib::process
