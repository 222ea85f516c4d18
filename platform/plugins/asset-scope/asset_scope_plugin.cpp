/*
 * Passes the folder a page names on to the local-file scope and turns the scope's refusal into the
 * call's error.
 */
#include "platform/plugins/asset-scope/asset_scope_plugin.h"

#include "logging/try.h"
#include "platform/desktop/ipc/command_args.h"

namespace platform::plugins {

using desktop::CommandArgs;
using desktop::PluginCall;
using desktop::ReplyValue;

std::unique_ptr<desktop::Plugin> make_asset_scope_plugin(desktop::LocalFileScope& scope) {
  auto plugin = std::make_unique<desktop::Plugin>(std::string(asset_scope_plugin_id));
  plugin->handle("declare_folder", [&scope](const PluginCall& call) -> ReplyValue {
    CommandArgs args(call.operation, call.args);
    auto path = TRY(args.optional_string("path"));
    std::optional<std::filesystem::path> folder;
    // A null path leaves `folder` empty, which declares none; an empty string still counts as a
    // path and is left for `scope` to judge.
    if (path) folder = std::filesystem::path(*path);
    if (auto declared = scope.declare(folder); !declared) return std::unexpected(args.error("path", declared.error()));
    return nullptr;
  });
  return plugin;
}

}  // namespace platform::plugins
