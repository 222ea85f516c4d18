/*
 * Hands out named loggers that share one sink, so an output added to that sink later also reaches
 * the loggers already created.
 */
#include "logging/log.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace logging {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
};

Registry& registry() {
  // Leaked on purpose: loggers stay usable from threads that outlive static destruction.
  static auto* r = new Registry();
  return *r;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  auto& r = registry();
  // Held over both lookup and insertion, so two threads asking for the same new target get one
  // logger.
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(std::string(target));
  if (it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sink);
  logger->set_level(spdlog::level::info);
  // Together with the level above, this flushes every record that gets through.
  logger->flush_on(spdlog::level::info);
  r.loggers.emplace(std::string(target), logger);
  return logger;
}

std::shared_ptr<spdlog::sinks::dist_sink_mt> outputs() {
  return registry().sink;
}

}  // namespace logging
