/*
 * Keeps plugins under unique identifiers and splits a page's command into the two names that find
 * needs to reach a handler.
 */
#include "platform/desktop/plugin_host/plugin.h"

#include "logging/clip.h"

namespace platform::desktop {

bool PluginRegistry::add(std::unique_ptr<Plugin> plugin) {
  for (const auto& existing : plugins_) {
    // The first plugin keeps the identifier; a refused one is destroyed with the parameter.
    if (existing->id() == plugin->id()) return false;
  }
  plugins_.push_back(std::move(plugin));
  return true;
}

const PluginHandler* PluginRegistry::find(std::string_view plugin, std::string_view operation) const {
  for (const auto& candidate : plugins_) {
    if (candidate->id() == plugin) return candidate->find(operation);
  }
  return nullptr;
}

bool is_plugin_command(std::string_view command) {
  return command.starts_with("plugin:");
}

std::expected<PluginAddress, std::string> parse_plugin_command(std::string_view command) {
  if (!is_plugin_command(command)) return std::unexpected("not a plugin call: " + logging::clip(command));
  auto rest = command.substr(7);
  // The first bar splits, so "plugin:a|b|c" gives "a" and "b|c". Both parts are views into
  // `command`, which must outlive them.
  auto bar = rest.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) {
    return std::unexpected("malformed plugin call: " + logging::clip(command));
  }
  return PluginAddress{rest.substr(0, bar), rest.substr(bar + 1)};
}

}  // namespace platform::desktop
