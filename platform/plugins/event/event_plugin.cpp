#include "plugins/event/event_plugin.h"

#include "desktop/application.h"

namespace platform::plugins {

using desktop::EventHub;
using desktop::Json;
using desktop::PluginCall;
using desktop::Reply;

namespace {

// The event name, or the rejection the call gets.
std::expected<std::string, std::string> event_name(const Json& args) {
  auto it = args.find("event");
  if (it == args.end() || !it->is_string()) return std::unexpected("missing event name");
  auto name = it->get<std::string>();
  if (!EventHub::valid_name(name)) {
    return std::unexpected("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  return name;
}

}  // namespace

std::unique_ptr<desktop::Plugin> make_event_plugin() {
  auto plugin = std::make_unique<desktop::Plugin>("event");
  plugin->handle("listen", [](const PluginCall& call, Reply reply) {
    auto name = event_name(call.args);
    if (!name) return reply.reject(name.error());
    reply.resolve(call.app->events().listen(call.window, *name));
  });
  plugin->handle("unlisten", [](const PluginCall& call, Reply reply) {
    auto name = event_name(call.args);
    if (!name) return reply.reject(name.error());
    auto id = call.args.value("eventId", Json());
    if (!id.is_number_unsigned()) return reply.reject("missing listener id `eventId`");
    call.app->events().unlisten(call.window, *name, id.get<std::uint64_t>());
    reply.resolve(nullptr);
  });
  plugin->handle("emit", [](const PluginCall& call, Reply reply) {
    auto name = event_name(call.args);
    if (!name) return reply.reject(name.error());
    call.app->emit(*name, call.args.value("payload", Json()));
    reply.resolve(nullptr);
  });
  plugin->handle("emit_to", [](const PluginCall& call, Reply reply) {
    auto name = event_name(call.args);
    if (!name) return reply.reject(name.error());
    auto target = call.args.value("target", Json());
    if (target.is_object()) target = target.value("label", Json());
    if (!target.is_string()) return reply.reject("missing target window label");
    call.app->emit_to(target.get<std::string>(), *name, call.args.value("payload", Json()));
    reply.resolve(nullptr);
  });
  return plugin;
}

}  // namespace platform::plugins
