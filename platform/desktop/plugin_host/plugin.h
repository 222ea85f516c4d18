#pragma once
// A framework plugin: an identifier and its operations, called from the pages as
// "plugin:<id>|<operation>". Operations run on the main thread. Whether a window may call an
// operation is decided before the handler runs (PermissionTable). A handler either takes its
// Reply and answers at once or later from any thread, or returns its answer; arguments decode
// with CommandArgs (desktop/ipc/command_args.h), and a handler that throws rejects its call with
// the reason.
//
//   auto plugin = std::make_unique<Plugin>("clipboard-manager");
//   plugin->handle("read_text", [](const PluginCall& call, Reply reply) { ... });
//   plugin->handle("write_text", [](const PluginCall& call) -> ReplyValue {
//     auto text = TRY(CommandArgs(call.operation, call.args).string("text"));
//     ...
//     return nullptr;
//   });
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/ipc/command_args.h"
#include "platform/desktop/ipc/reply.h"

namespace platform::desktop {

class Application;

struct PluginCall {
  std::string plugin;
  std::string operation;
  // The arguments object as the page sent it. Nothing reads a call's arguments after its handler,
  // so a handler whose body runs elsewhere takes them along instead of copying a recording.
  mutable Json args;
  std::string window;  // label of the calling window, from the web view the call arrived on
  Application* app = nullptr;
};

using PluginHandler = std::function<void(const PluginCall&, Reply)>;
// A handler that answers when it returns.
using ReturningPluginHandler = std::function<ReplyValue(const PluginCall&)>;

class Plugin {
 public:
  explicit Plugin(std::string id) : id_(std::move(id)) {}
  virtual ~Plugin() = default;

  const std::string& id() const { return id_; }

  // Runs once when the application is built, in the order the plugins were added; an error
  // fails the build.
  virtual std::expected<void, std::string> init(Application& app) { return {}; }

  void handle(std::string operation, PluginHandler handler) { operations_[std::move(operation)] = std::move(handler); }
  void handle(std::string operation, ReturningPluginHandler handler) {
    handle(std::move(operation),
           [handler = std::move(handler)](const PluginCall& call, Reply reply) { reply.answer(handler(call)); });
  }
  const PluginHandler* find(std::string_view operation) const {
    auto it = operations_.find(operation);
    return it == operations_.end() ? nullptr : &it->second;
  }

 private:
  std::string id_;
  std::map<std::string, PluginHandler, std::less<>> operations_;
};

// Plugins by identifier, in the order they were added.
class PluginRegistry {
 public:
  // False when a plugin with the same identifier is already registered.
  bool add(std::unique_ptr<Plugin> plugin);
  const PluginHandler* find(std::string_view plugin, std::string_view operation) const;
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

// Splits "plugin:<id>|<operation>" into its two parts; an error for anything else.
struct PluginAddress {
  std::string_view plugin;
  std::string_view operation;
};
std::expected<PluginAddress, std::string> parse_plugin_command(std::string_view command);
bool is_plugin_command(std::string_view command);

}  // namespace platform::desktop
