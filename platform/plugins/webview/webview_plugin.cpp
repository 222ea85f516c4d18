/*
 * Lets a page open, close and list windows at run time. For a new window the page's options are
 * first turned into a WindowConfig, with label and address checked, and only a complete
 * configuration reaches the application. Closing looks the window up by label, falling back to the
 * caller's own.
 */
#include "platform/plugins/webview/webview_plugin.h"

#include <gtk/gtk.h>

#include "logging/try.h"
#include "platform/desktop/app/application.h"
#include "platform/desktop/ipc/event_hub.h"
#include "platform/desktop/windows/web_window.h"

namespace platform::plugins {

using desktop::CommandArgs;
using desktop::Json;
using desktop::PluginCall;
using desktop::Reply;
using desktop::ReplyValue;
using desktop::WindowConfig;

namespace {

// A size in logical pixels: positive, or the default when absent or below 1.
CommandArgs::Result<int> size_arg(const CommandArgs& options, std::string_view key, int fallback) {
  // The fraction is dropped, so 640.9 gives 640, while 0.5 is below 1 and gives the fallback.
  auto value = TRY(options.optional_number(key));
  return value && *value >= 1 ? static_cast<int>(*value) : fallback;
}

CommandArgs::Result<WindowConfig> window_config(const CommandArgs& args) {
  Json object = TRY(args.object("options"));
  CommandArgs options(args.command(), object);
  WindowConfig config;
  config.label = TRY(options.string("label"));
  // Labels follow the event-name alphabet so they can never smuggle anything into a page.
  if (!desktop::EventHub::valid_name(config.label)) {
    return std::unexpected(Json("a window label is made of letters, digits, `-`, `/`, `:` and `_`"));
  }
  config.url = TRY(options.optional_string("url")).value_or("/");
  // find returns npos, the largest value, when nothing matches. So "data:x" is refused because its
  // colon at 4 comes before a slash that is not there, while "/a:b" passes with its slash at 0.
  // The "//" test is needed as such an address names another host without any scheme. A "://" is
  // refused anywhere, even inside a query.
  if (config.url.find("://") != std::string::npos || config.url.starts_with("//") ||
      config.url.find(':') < config.url.find('/')) {
    return std::unexpected(Json("a window shows the application's own pages only"));
  }
  config.title = TRY(options.optional_string("title")).value_or("");
  // The configuration's own default serves as the fallback, so an absent width leaves it
  // unchanged.
  config.width = TRY(size_arg(options, "width", config.width));
  config.height = TRY(size_arg(options, "height", config.height));
  // Set only when the option is present: an absent minimum keeps the configuration's default, and
  // one below 1 becomes 1.
  if (TRY(options.optional_number("minWidth"))) config.min_width = TRY(size_arg(options, "minWidth", 1));
  if (TRY(options.optional_number("minHeight"))) config.min_height = TRY(size_arg(options, "minHeight", 1));
  // The fallbacks passed below decide what an absent flag means, whatever defaults WindowConfig
  // has.
  const auto flag = [&](std::string_view key, bool fallback) -> CommandArgs::Result<bool> {
    return TRY(options.optional_boolean(key)).value_or(fallback);
  };
  config.resizable = TRY(flag("resizable", true));
  config.decorations = TRY(flag("decorations", true));
  config.transparent = TRY(flag("transparent", false));
  config.visible = TRY(flag("visible", true));
  config.always_on_top = TRY(flag("alwaysOnTop", false));
  config.skip_taskbar = TRY(flag("skipTaskbar", false));
  config.visible_on_all_workspaces = TRY(flag("visibleOnAllWorkspaces", false));
  config.focus = TRY(flag("focus", true));
  config.center = TRY(flag("center", false));
  return config;
}

}  // namespace

std::unique_ptr<desktop::Plugin> make_webview_plugin() {
  auto plugin = std::make_unique<desktop::Plugin>("webview");
  plugin->handle("create_webview_window", [](const PluginCall& call) -> ReplyValue {
    auto config = TRY(window_config(CommandArgs(call.operation, call.args)));
    TRY(call.app->create_window(config));
    return nullptr;
  });
  plugin->handle("webview_close", [](const PluginCall& call) -> ReplyValue {
    auto label = TRY(CommandArgs(call.operation, call.args).optional_string("label")).value_or(call.window);
    auto* window = call.app->window(label);
    if (!window) return std::unexpected(Json("window not found: " + label));
    // Destroys the window at once, with no delete-event that a handler could use to keep it open;
    // the "close" operation of the window plugin does send that request.
    gtk_widget_destroy(GTK_WIDGET(window->gtk_window()));
    return nullptr;
  });
  plugin->handle("get_all_webviews",
                 [](const PluginCall& call, Reply reply) { reply.resolve(call.app->window_labels()); });
  return plugin;
}

}  // namespace platform::plugins
