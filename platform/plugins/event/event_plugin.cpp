#include "platform/plugins/event/event_plugin.h"

#include "logging/try.h"
#include "platform/desktop/app/application.h"

namespace platform::plugins {

using desktop::CommandArgs;
using desktop::EventHub;
using desktop::Json;
using desktop::PluginCall;
using desktop::ReplyValue;

namespace {

// The event name, or the rejection the call gets.
CommandArgs::Result<std::string> event_name(const CommandArgs& args) {
  auto name = TRY(args.string("event"));
  if (!EventHub::valid_name(name)) {
    return std::unexpected(Json("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
  }
  return name;
}

// The window an event goes to: its label, or an object carrying the label.
CommandArgs::Result<std::string> target_label(const CommandArgs& args) {
  Json target = TRY(args.value("target"));
  if (target.is_object()) return CommandArgs(args.command(), target).string("label");
  return args.string("target");
}

}  // namespace

std::unique_ptr<desktop::Plugin> make_event_plugin() {
  auto plugin = std::make_unique<desktop::Plugin>("event");
  plugin->handle("listen", [](const PluginCall& call) -> ReplyValue {
    auto name = TRY(event_name(CommandArgs(call.operation, call.args)));
    return call.app->events().listen(call.window, name);
  });
  plugin->handle("unlisten", [](const PluginCall& call) -> ReplyValue {
    CommandArgs args(call.operation, call.args);
    auto name = TRY(event_name(args));
    auto id = TRY(args.u64("eventId"));
    call.app->events().unlisten(call.window, name, id);
    return nullptr;
  });
  plugin->handle("emit", [](const PluginCall& call) -> ReplyValue {
    CommandArgs args(call.operation, call.args);
    auto name = TRY(event_name(args));
    call.app->emit(name, args.value_or_null("payload"));
    return nullptr;
  });
  plugin->handle("emit_to", [](const PluginCall& call) -> ReplyValue {
    CommandArgs args(call.operation, call.args);
    auto name = TRY(event_name(args));
    auto target = TRY(target_label(args));
    call.app->emit_to(target, name, args.value_or_null("payload"));
    return nullptr;
  });
  return plugin;
}

}  // namespace platform::plugins
