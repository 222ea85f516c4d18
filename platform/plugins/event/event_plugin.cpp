#include "platform/plugins/event/event_plugin.h"

#include <fmt/format.h>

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

// An event's payload is copied, written as text and handed to every listening page on the main
// thread, so it is kept to what that costs a moment for; larger data has the file system.
constexpr std::size_t max_event_payload = std::size_t{1} << 20;

// At least the length of `value`'s JSON text, counted without writing it; stops once past `limit`.
std::size_t text_size_at_least(const Json& value, std::size_t limit, std::size_t depth = 0) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get_ref<const std::string&>().size() + 2;
    case Json::value_t::binary:
      return value.get_binary().size() / 3 * 4;
    case Json::value_t::object:
    case Json::value_t::array: {
      std::size_t size = 2;
      if (depth > 512) return size;
      for (auto it = value.begin(); it != value.end() && size <= limit; ++it) {
        if (value.is_object()) size += it.key().size() + 3;
        size += text_size_at_least(*it, limit, depth + 1) + 1;
      }
      return size;
    }
    default:
      return 1;
  }
}

// The payload of an emit, or its refusal when it is too large to deliver.
CommandArgs::Result<Json> event_payload(const PluginCall& call) {
  auto payload = call.args.is_object() ? call.args.find("payload") : call.args.end();
  if (payload == call.args.end()) return Json();
  if (std::size_t size = text_size_at_least(*payload, max_event_payload); size > max_event_payload) {
    return std::unexpected(
        Json(fmt::format("an event payload of at least {} bytes is larger than the {} bytes an event may carry", size,
                         max_event_payload)));
  }
  return *payload;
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
    call.app->emit(name, TRY(event_payload(call)));
    return nullptr;
  });
  plugin->handle("emit_to", [](const PluginCall& call) -> ReplyValue {
    CommandArgs args(call.operation, call.args);
    auto name = TRY(event_name(args));
    auto target = TRY(target_label(args));
    call.app->emit_to(target, name, TRY(event_payload(call)));
    return nullptr;
  });
  return plugin;
}

}  // namespace platform::plugins
