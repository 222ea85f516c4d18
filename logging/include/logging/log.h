#pragma once
// Logging facade.
//
//   static auto log = logging::get("voxquill_lib::recorder::commands");
//   log->info("Starting recording");
//
// The target (a module path) is the logger's name. Every logger writes into one shared sink
// that holds no outputs until the application attaches them (logging::outputs()), so
// records issued before start-up has configured logging reach nothing. The global level is INFO.
#include <memory>
#include <string_view>

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

namespace logging {

// The logger for one target; created on first use, then shared.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// The sink that every logger writes into; add the real outputs (standard output, the log file)
// to it. Formatting belongs to the outputs.
std::shared_ptr<spdlog::sinks::dist_sink_mt> outputs();

}  // namespace logging
