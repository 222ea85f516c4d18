/*
 * Finds a command by name and hands it to run_command, or answers with an error. True means handed
 * on, not that the command succeeded.
 */
#include "lib/invoke_handler.h"

#include <fmt/format.h>

namespace voxquill_lib {

bool invoke_handler(const CommandTable& table, CommandCall call, Responder responder) {
  const CommandTable::Entry* entry = table.find(call.command);
  if (entry == nullptr) {
    responder.answer(std::unexpected(Json(fmt::format("Command {} not found", call.command))));
    return false;
  }
  run_command(*entry, std::move(call), std::move(responder));
  return true;
}

}  // namespace voxquill_lib
