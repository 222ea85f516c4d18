#pragma once
// The command dispatcher: every application-command call from any window comes through here.
//
// The name is matched exactly (byte for byte, case-sensitive). An unknown name is not handled:
// the function answers false and leaves `reply` untouched, and the router rejects the call with
// "Command {name} not found". `send_sigint` runs inside the dispatch; every other command runs on
// the runtime as its table entry says, decodes its own arguments and answers exactly once.
#include "dispatch/command_table.h"

namespace voxquill_lib::dispatch {

bool invoke_handler(const CommandTable& table, CommandCall call, Reply& reply);

}  // namespace voxquill_lib::dispatch
