#include "plugins/log/log_plugin.h"

#include <algorithm>

#include "logging/log.h"

namespace platform::plugins {

using desktop::Json;
using desktop::PluginCall;
using desktop::Reply;

namespace {

class LogPlugin final : public desktop::Plugin {
 public:
  explicit LogPlugin(std::function<std::expected<void, std::string>()> attach)
      : Plugin("log"), attach_(std::move(attach)) {
    handle("log", [](const PluginCall& call, Reply reply) {
      static auto log = voxquill::log::get("webview");
      auto level = call.args.value("level", Json(3));
      auto message = call.args.value("message", Json(""));
      if (!level.is_number_integer() || !message.is_string()) return reply.reject("log needs a numeric level and a message");
      static constexpr spdlog::level::level_enum levels[] = {spdlog::level::trace, spdlog::level::trace,
                                                             spdlog::level::debug, spdlog::level::info,
                                                             spdlog::level::warn,  spdlog::level::err};
      auto index = std::clamp<std::int64_t>(level.get<std::int64_t>(), 1, 5);
      log->log(levels[index], "{}", message.get<std::string>());
      reply.resolve(nullptr);
    });
  }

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
