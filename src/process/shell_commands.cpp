/*
 * Turns a command line from the interface into a child process. Both commands split the line with
 * parse_command, refuse an empty program name and trace their steps; spawn_command then replies
 * with the process id once the child is started, while execute_command waits for it to end and
 * replies with its output.
 */
#include "process/shell_commands.h"

#include <cstdio>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "logging/clip.h"
#include "platform/desktop/ipc/command_args.h"
#include "process/execute.h"
#include "process/parse_command.h"
#include "process/spawn.h"

namespace voxquill_lib::process {

using dispatch::CommandArgs;
using dispatch::CommandCall;
using dispatch::CommandReply;
using dispatch::CommandTable;
using dispatch::Json;
using dispatch::RunMode;

namespace {

// Trace lines go to standard output, not the log: they mirror what a developer running the app
// from a terminal wants to see next to the child's own output.
void trace(std::string_view text) {
  // Built whole and written in one call, so lines from several threads do not mix.
  std::string line = fmt::format("[VoxQuill] {}\n", text);
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Standard output is usually block-buffered when it is not a terminal, so without the flush a
  // line could show up late.
  std::fflush(stdout);
}

}  // namespace

Json command_output_json(const ProcessOutput& output) {
  Json json = Json::object();
  json["code"] = output.code ? Json(*output.code) : Json(nullptr);
  // Null even when a signal ended the child; that case shows only as a null code.
  json["signal"] = nullptr;
  json["stdout"] = output.stdout_text;
  json["stderr"] = output.stderr_text;
  return json;
}

CommandReply spawn_command(const std::string& line) {
  auto parsed = parse_command(line);
  // Also catches a line whose first token is just quotes: "" is a token, but stripping its quotes
  // leaves an empty program.
  if (parsed.program.empty()) return std::unexpected(Json("Empty command"));
  trace(fmt::format("spawn_command: program='{}', args={}", logging::clip(parsed.program),
                    logging::clip(fmt::format("{}", parsed.args))));
  auto pid = spawn_program(parsed.program, parsed.args);
  if (!pid) {
    std::string message = "Failed to spawn process: " + pid.error();
    trace("spawn_command: error - " + message);
    return std::unexpected(Json(message));
  }
  trace(fmt::format("spawn_command: spawned process with PID={}", *pid));
  // The id that send_sigint and kill_child_process take as pid.
  return Json(static_cast<std::uint32_t>(*pid));
}

CommandReply execute_command(const std::string& line) {
  auto parsed = parse_command(line);
  if (parsed.program.empty()) return std::unexpected(Json("Empty command"));
  trace(fmt::format("execute_command: program='{}', args={}", logging::clip(parsed.program),
                    logging::clip(fmt::format("{}", parsed.args))));
  auto output = execute_program(parsed.program, parsed.args);
  // Only a failure to start or wait for the child lands here. A program that exits with status 1
  // gives a normal reply with code 1.
  if (!output) {
    std::string message = "Command execution failed: " + output.error();
    trace("execute_command: error - " + message);
    return std::unexpected(Json(message));
  }
  trace(fmt::format("execute_command: completed with code={}",
                    output->code ? fmt::format("Some({})", *output->code) : std::string("None")));
  return command_output_json(*output);
}

void register_shell_commands(CommandTable& table) {
  // Does not wait for the child to end, so it needs no blocking thread.
  table.add("spawn_command", RunMode::Task, [](const CommandCall& call) -> CommandReply {
    auto line = CommandArgs(call.command, call.args).string("command");
    if (!line) return std::unexpected(line.error());
    return spawn_command(*line);
  });
  // Waits for the child, so it holds a thread of the blocking pool rather than a task worker.
  table.add("execute_command", RunMode::Blocking, [](const CommandCall& call) -> CommandReply {
    auto line = CommandArgs(call.command, call.args).string("command");
    if (!line) return std::unexpected(line.error());
    return execute_command(*line);
  });
}

}  // namespace voxquill_lib::process
