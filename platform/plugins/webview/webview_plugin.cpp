#include "plugins/webview/webview_plugin.h"

#include <gtk/gtk.h>

#include "desktop/application.h"
#include "desktop/event_hub.h"
#include "desktop/web_window.h"

namespace platform::plugins {

using desktop::Json;
using desktop::PluginCall;
using desktop::Reply;
using desktop::WindowConfig;

namespace {

std::expected<WindowConfig, std::string> window_config(const Json& options) {
  if (!options.is_object()) return std::unexpected("create_webview_window needs `options`");
  WindowConfig config;
  auto label = options.value("label", Json());
  // Labels follow the event-name alphabet so they can never smuggle anything into a page.
  if (!label.is_string() || !desktop::EventHub::valid_name(label.get<std::string>())) {
    return std::unexpected("a window label is made of letters, digits, `-`, `/`, `:` and `_`");
  }
  config.label = label.get<std::string>();
  auto url = options.value("url", Json("/"));
  if (!url.is_string()) return std::unexpected("`url` must be text");
  config.url = url.get<std::string>();
  if (config.url.find("://") != std::string::npos || config.url.starts_with("//") ||
      config.url.find(':') < config.url.find('/')) {
    return std::unexpected("a window shows the application's own pages only");
  }
  const auto number = [&](const char* key, int fallback) {
    auto v = options.value(key, Json());
    return v.is_number() && v.get<double>() >= 1 ? static_cast<int>(v.get<double>()) : fallback;
  };
  const auto flag = [&](const char* key, bool fallback) {
    auto v = options.value(key, Json());
    return v.is_boolean() ? v.get<bool>() : fallback;
  };
  config.title = options.value("title", Json("")).is_string() ? options.value("title", Json("")).get<std::string>() : "";
  config.width = number("width", config.width);
  config.height = number("height", config.height);
  if (options.value("minWidth", Json()).is_number()) config.min_width = number("minWidth", 1);
  if (options.value("minHeight", Json()).is_number()) config.min_height = number("minHeight", 1);
  config.resizable = flag("resizable", true);
  config.decorations = flag("decorations", true);
  config.transparent = flag("transparent", false);
  config.visible = flag("visible", true);
  config.always_on_top = flag("alwaysOnTop", false);
  config.skip_taskbar = flag("skipTaskbar", false);
  config.visible_on_all_workspaces = flag("visibleOnAllWorkspaces", false);
  config.focus = flag("focus", true);
  return config;
}

}  // namespace

std::unique_ptr<desktop::Plugin> make_webview_plugin() {
  auto plugin = std::make_unique<desktop::Plugin>("webview");
  plugin->handle("create_webview_window", [](const PluginCall& call, Reply reply) {
    auto config = window_config(call.args.value("options", Json()));
    if (!config) return reply.reject(config.error());
    auto created = call.app->create_window(*config);
    if (!created) return reply.reject(created.error());
    reply.resolve(nullptr);
  });
  plugin->handle("webview_close", [](const PluginCall& call, Reply reply) {
    std::string label = call.window;
    if (auto it = call.args.find("label"); it != call.args.end() && it->is_string()) label = it->get<std::string>();
    auto* window = call.app->window(label);
    if (!window) return reply.reject("window not found: " + label);
    gtk_widget_destroy(GTK_WIDGET(window->gtk_window()));
    reply.resolve(nullptr);
  });
  plugin->handle("get_all_webviews", [](const PluginCall& call, Reply reply) { reply.resolve(call.app->window_labels()); });
  return plugin;
}

}  // namespace platform::plugins
