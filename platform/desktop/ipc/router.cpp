/*
 * Sends each page call to the one handler its name selects and makes sure a refused call is still
 * answered. Upload placeholders are replaced first, so handlers see bytes.
 */
#include "platform/desktop/ipc/router.h"

#include <fmt/format.h>

#include "logging/clip.h"

namespace platform::desktop {

namespace {

// The rejection of a call that no plugin operation and no command answers to.
std::string not_found(std::string_view command) {
  return fmt::format("Command {} not found", logging::clip(command));
}

}  // namespace

Router::Router(const PermissionTable& permissions, Application* app) : permissions_(permissions), app_(app) {}

void Router::route(PageCall call, Reply reply) {
  if (uploads_) {
    // PageBridge has already done this on its strand for the calls it decodes there.
    if (auto claimed = claim_uploads(call.args, *uploads_, call.window); !claimed) return reply.reject(claimed.error());
  }
  if (is_plugin_command(call.command)) {
    route_plugin(std::move(call), std::move(reply));
  } else {
    route_command(std::move(call), std::move(reply));
  }
}

void Router::route_plugin(PageCall call, Reply reply) {
  auto address = parse_plugin_command(call.command);
  if (!address) return reply.reject(address.error());
  // Permission comes before the look-up, so a window without it gets the same refusal whether or
  // not the operation exists.
  if (!permissions_.allowed(call.window, address->plugin, address->operation)) {
    return reply.reject(PermissionTable::refusal(call.window, address->plugin, address->operation));
  }
  const PluginHandler* handler = plugins_.find(address->plugin, address->operation);
  if (!handler) return reply.reject(not_found(call.command));

  PluginCall plugin_call{std::string(address->plugin), std::string(address->operation), std::move(call.args),
                         std::move(call.window), app_};
  // plugin_call lives only until call_guarded returns, so a handler that answers later must keep
  // its own copy of what it needs.
  call_guarded(std::move(reply), [&](Reply answer) { (*handler)(plugin_call, std::move(answer)); });
}

void Router::route_command(PageCall call, Reply reply) {
  // The name is copied because the call is moved into invoke, and the rejection below still needs
  // it.
  std::string name = call.command;
  if (commands_ && commands_->invoke(std::move(call), reply)) return;
  reply.reject(not_found(name));
}

}  // namespace platform::desktop
