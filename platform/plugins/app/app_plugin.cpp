#include "platform/plugins/app/app_plugin.h"

#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include "logging/try.h"
#include "platform/desktop/app/application.h"

namespace platform::plugins {

using desktop::CommandArgs;
using desktop::PluginCall;
using desktop::Reply;
using desktop::ReplyValue;

std::unique_ptr<desktop::Plugin> make_app_plugin() {
  auto plugin = std::make_unique<desktop::Plugin>("app");
  plugin->handle("name",
                 [](const PluginCall& call, Reply reply) { reply.resolve(call.app->context().identity.product_name); });
  plugin->handle("version",
                 [](const PluginCall& call, Reply reply) { reply.resolve(call.app->context().identity.version); });
  plugin->handle("identifier",
                 [](const PluginCall& call, Reply reply) { reply.resolve(call.app->context().identity.identifier); });
  // The program runs from its build or install tree, not from a package of its own.
  plugin->handle("bundle_type", [](const PluginCall&, Reply reply) { reply.resolve(nullptr); });
  plugin->handle("framework_version", [](const PluginCall&, Reply reply) {
    reply.resolve(fmt::format("webkitgtk-{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                              webkit_get_micro_version()));
  });
  // The application raises no events of its own for these listeners on this platform; they are
  // accepted so that the pages can register them as they do elsewhere.
  plugin->handle("register_listener", [](const PluginCall& call, Reply reply) {
    reply.resolve(call.app->events().listen(call.window, "app-listener"));
  });
  plugin->handle("remove_listener", [](const PluginCall& call) -> ReplyValue {
    auto id = TRY(CommandArgs(call.operation, call.args).optional_u64("id"));
    call.app->events().unlisten(call.window, "app-listener", id.value_or(0));
    return nullptr;
  });
  return plugin;
}

}  // namespace platform::plugins
