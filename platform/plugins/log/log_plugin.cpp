/*
 * Lets pages write into the program's own log under the "webview" logger, and uses the plugin's
 * init step to run the callback that attaches the log outputs. The callback is stored at
 * construction and runs only in init, whose error is handed back unchanged.
 */
#include "platform/plugins/log/log_plugin.h"

#include <algorithm>

#include "logging/log.h"
#include "logging/try.h"

namespace platform::plugins {

using desktop::CommandArgs;
using desktop::PluginCall;
using desktop::ReplyValue;

namespace {

class LogPlugin final : public desktop::Plugin {
 public:
  explicit LogPlugin(std::function<std::expected<void, std::string>()> attach)
      : Plugin("log"), attach_(std::move(attach)) {
    handle("log", [](const PluginCall& call) -> ReplyValue {
      static auto log = logging::get("webview");
      CommandArgs args(call.operation, call.args);
      // A missing level becomes 3, which the table below maps to info; a failed argument read
      // leaves the handler through TRY before anything is logged.
      auto level = TRY(args.optional_i64("level")).value_or(3);
      auto message = TRY(args.optional_string("message")).value_or("");
      static constexpr spdlog::level::level_enum levels[] = {spdlog::level::trace, spdlog::level::trace,
                                                             spdlog::level::debug, spdlog::level::info,
                                                             spdlog::level::warn,  spdlog::level::err};
      // Clamping keeps the index inside the table: 0 becomes 1 (trace) and 9 becomes 5 (err). The
      // message goes in as an argument to "{}", so braces in a page's text are not read as format
      // fields.
      log->log(levels[std::clamp<std::int64_t>(level, 1, 5)], "{}", message);
      return nullptr;
    });
  }

  // An empty callback counts as success.
  std::expected<void, std::string> init(desktop::Application&) override {
    return attach_ ? attach_() : std::expected<void, std::string>{};
  }

 private:
  std::function<std::expected<void, std::string>()> attach_;
};

}  // namespace

std::unique_ptr<desktop::Plugin> make_log_plugin(std::function<std::expected<void, std::string>()> attach_outputs) {
  return std::make_unique<LogPlugin>(std::move(attach_outputs));
}

}  // namespace platform::plugins
