/*
 * Repacks the router's page call, moving its fields, and passes on whether the table knew the
 * name.
 */
#include "dispatch/command_bridge.h"

#include "dispatch/invoke_handler.h"

namespace voxquill_lib::dispatch {

bool CommandBridge::invoke(platform::desktop::PageCall call, Reply& reply) {
  return invoke_handler(
      table_, CommandCall{std::move(call.command), std::move(call.args), std::move(call.window), &app_}, reply);
}

}  // namespace voxquill_lib::dispatch
