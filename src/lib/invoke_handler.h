#pragma once
// The command dispatcher: every application-command call from any window comes through here.
//
// The name is matched exactly (byte for byte, case-sensitive). An unknown name is not handled:
// the function answers false and the call is rejected with "Command {name} not found" through
// `responder` (a Responder cannot be handed back, so the rejection happens here; the caller must
// not answer again). `send_sigint` runs inside the dispatch; every other command runs on the
// runtime as its table entry says, decodes its own arguments and answers exactly once.
#include "lib/command_table.h"

namespace voxquill_lib {

bool invoke_handler(const CommandTable& table, CommandCall call, Responder responder);

}  // namespace voxquill_lib
