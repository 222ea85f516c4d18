/*
 * Ends or restarts the program at a page's request. Both operations check everything that can fail
 * first, then answer the page, and only then ask the application to exit. When the call carries no
 * application, the answer is still sent but nothing exits.
 */
#include "platform/plugins/process/process_plugin.h"

#include <unistd.h>

#include <climits>

#include <fmt/format.h>

#include "logging/log.h"
#include "platform/desktop/app/application.h"
#include "platform/system/relaunch.h"

namespace platform::plugins {

using desktop::CommandArgs;
using desktop::PluginCall;
using desktop::Reply;

std::unique_ptr<desktop::Plugin> make_process_plugin() {
  auto plugin = std::make_unique<desktop::Plugin>("process");
  plugin->handle("exit", [](const PluginCall& call, Reply reply) {
    const CommandArgs args(call.operation, call.args);
    auto code = args.optional_i64("code");
    if (!code) return reply.reject(code.error());
    // The code arrives as 64 bits and must fit an int before the cast below: 3000000000 is
    // rejected. A missing code counts as 0 and passes, so **code is read only when a value exists.
    if (code->value_or(0) < INT_MIN || code->value_or(0) > INT_MAX)
      return reply.reject(args.error("code", fmt::format("invalid value: integer `{}`, expected i32", **code)));
    // Answer first: the page is gone once the loop ends.
    reply.resolve(nullptr);
    if (call.app) call.app->exit(static_cast<int>(code->value_or(0)));
  });
  plugin->handle("restart", [](const PluginCall& call, Reply reply) {
    auto argv = system::own_command_line();
    if (!argv) return reply.reject(argv.error());
    // The new start is arranged before the exit, tied to this process's id. If that fails, the
    // page gets the error and the program keeps running.
    if (auto started = system::run_after_exit(::getpid(), *argv); !started) return reply.reject(started.error());
    logging::get("platform::plugins::process")->info("Restarting");
    reply.resolve(nullptr);
    if (call.app) call.app->exit(0);
  });
  return plugin;
}

}  // namespace platform::plugins
