#pragma once
// Calls one operation of a plugin the way the application does, without an application: the
// work that would go to the blocking pool runs in place, so the answer is there on return.
#include <string>

#include "platform/desktop/plugin_host/plugin.h"

namespace voxquill_test {

inline platform::desktop::ReplyValue call_plugin(const platform::desktop::Plugin& plugin, const std::string& operation,
                                                 platform::desktop::Json args = platform::desktop::Json::object(),
                                                 const std::string& window = "main") {
  platform::desktop::ReplyValue result = std::unexpected(platform::desktop::Json("no answer"));
  const auto* handler = plugin.find(operation);
  if (!handler) return std::unexpected(platform::desktop::Json("no operation " + operation));
  platform::desktop::PluginCall call{plugin.id(), operation, std::move(args), window, nullptr};
  (*handler)(call,
             platform::desktop::Reply(operation, [&](platform::desktop::ReplyValue v) { result = std::move(v); }));
  return result;
}

// The error text of a failed call ("" when it succeeded).
inline std::string error_text(const platform::desktop::ReplyValue& value) {
  if (value) return "";
  return value.error().is_string() ? value.error().get<std::string>() : value.error().dump();
}

}  // namespace voxquill_test
