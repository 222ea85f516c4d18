#pragma once
// `spawn_command` and `execute_command`: run an outside program from one command line, split by
// parse_command (never by a shell). Each step writes a trace line to standard output.
#include "dispatch/command_table.h"

namespace voxquill_lib::process {

// `CommandOutput` as it travels: {code, signal, stdout, stderr}, keys in that order.
struct ProcessOutput;
dispatch::Json command_output_json(const ProcessOutput& output);

// The bodies, for callers that hold the command line already.
dispatch::CommandReply spawn_command(const std::string& line);
dispatch::CommandReply execute_command(const std::string& line);

void register_shell_commands(dispatch::CommandTable& table);

}  // namespace voxquill_lib::process
