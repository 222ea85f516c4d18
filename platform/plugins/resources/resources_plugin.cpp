/*
 * Lets a page close a native resource by its id. The id is checked by rid_argument, and the shared
 * ResourceTable then removes and closes the object.
 */
#include "platform/plugins/resources/resources_plugin.h"

#include <limits>

namespace platform::plugins {

std::expected<ResourceTable::Rid, std::string> rid_argument(const desktop::Json& args, const char* name) {
  auto it = args.find(name);
  // The size is compared in 64 bits before narrowing, since 4294967296 would otherwise wrap to 0
  // and name a different id.
  if (it == args.end() || !it->is_number_unsigned() ||
      it->get<std::uint64_t>() > std::numeric_limits<ResourceTable::Rid>::max()) {
    return std::unexpected(std::string("missing or invalid resource id `") + name + "`");
  }
  return it->get<ResourceTable::Rid>();
}

std::unique_ptr<desktop::Plugin> make_resources_plugin(std::shared_ptr<ResourceTable> resources) {
  auto plugin = std::make_unique<desktop::Plugin>("resources");
  plugin->handle("close", [resources](const desktop::PluginCall& call, desktop::Reply reply) {
    auto rid = rid_argument(call.args);
    if (!rid) return reply.reject(rid.error());
    // The window comes from the call and not from the page's arguments, so a page reaches only its
    // own window's resources. Closing the same id twice rejects the second call.
    if (!resources->close(call.window, *rid)) return reply.reject("no resource with id " + std::to_string(*rid));
    reply.resolve(nullptr);
  });
  return plugin;
}

}  // namespace platform::plugins
