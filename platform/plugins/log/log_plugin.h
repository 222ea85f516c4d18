#pragma once
// "log": the logging plugin. Its init attaches the log outputs (`attach_outputs`), so logging
// starts when the application is built, as the first plugin; until then records reach nothing.
// The pages log through it:
//   log {level: 1 trace .. 5 error, message, location?} → null
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_log_plugin(std::function<std::expected<void, std::string>()> attach_outputs);

}  // namespace platform::plugins
