/*
 * Looks a command up by name and hands the call on to run it.
 */
#include "dispatch/invoke_handler.h"

namespace voxquill_lib::dispatch {

bool invoke_handler(const CommandTable& table, CommandCall call, Reply& reply) {
  const CommandTable::Entry* entry = table.find(call.command);
  if (entry == nullptr) return false;
  // The reply is moved only after a successful lookup, so on false the caller can still answer.
  run_command(*entry, std::move(call), std::move(reply));
  return true;
}

}  // namespace voxquill_lib::dispatch
