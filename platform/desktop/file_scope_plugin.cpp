/*
 * Builds a plugin with one command, which passes its optional path to the scope and answers null
 * once the scope accepts it.
 */
#include "desktop/file_scope_plugin.h"

#include "logging/try.h"

namespace platform::desktop {

std::unique_ptr<Plugin> make_file_scope_plugin(FileScope& scope) {
  auto plugin = std::make_unique<Plugin>(std::string(file_scope_plugin_id));
  plugin->handle("declare_folder", [&scope](const PluginCall& call) -> ReplyValue {
    CommandArgs args(call.operation, call.args);
    auto path = TRY(args.optional_string("path"));
    // Stays empty for a missing or null path, so both declare no folder.
    std::optional<std::filesystem::path> folder;
    if (path) folder = std::filesystem::path(*path);
    if (!scope.declare(folder)) return std::unexpected(args.error("path", "expected an absolute path"));
    return nullptr;
  });
  return plugin;
}

}  // namespace platform::desktop
