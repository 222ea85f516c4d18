/*
 * Builds the two sinks the program logs through and hands them to the facade in one step near the
 * end. setup_logging creates the folder, lets prepare_log_file deal with an oversized file and
 * opens both sinks before it touches the shared outputs, so a failure on the way returns a message
 * and leaves the current outputs in place. The engine callback is registered last, once the new
 * sinks are there to receive its records.
 */
#include "app/logging_setup.h"

#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "logging/log.h"
#include "sonorel/log.h"

namespace voxquill_lib::app {
namespace {

namespace fs = std::filesystem;

// spdlog spells its levels "info", "warning", "error"...; the log's readers expect these.
class UpperCaseLevel final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name = level_name(msg.level);
    dest.append(name.data(), name.data() + name.size());
  }
  // A pattern formatter clones its custom flags when it is itself cloned, so each copy needs a
  // flag object of its own.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperCaseLevel>(); }

 private:
  static std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace:
        return "TRACE";
      case spdlog::level::debug:
        return "DEBUG";
      case spdlog::level::info:
        return "INFO";
      case spdlog::level::warn:
        return "WARN";
      default:
        return "ERROR";  // err and critical: the facade has five levels
    }
  }
};

std::unique_ptr<spdlog::formatter> line_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
  // The flag has to be added before set_pattern, which compiles the pattern with the flags known
  // at that moment.
  formatter->add_flag<UpperCaseLevel>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
  return formatter;
}

std::expected<void, std::string> prepare_log_file(const fs::path& file) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a missing file ends here as success, while a
  // dangling link goes on and is reported when file_size fails.
  if (!fs::exists(fs::symlink_status(file, ec))) return {};
  auto size = fs::file_size(file, ec);
  if (ec) return std::unexpected(fmt::format("cannot read the size of {}: {}", file.string(), ec.message()));
  if (size > max_log_file_size_at_start && !fs::remove(file, ec))
    return std::unexpected(fmt::format("cannot delete the oversized log {}: {}", file.string(), ec.message()));
  return {};
}

// The speech engines log through a callback of their own; their records join ours under their
// own targets and levels.
void forward_engine_record(sonorel::LogLevel level, const char* target, const char* message, void*) {
  // Indexed by the numeric value of the engine's level, so that enum must run from trace at 0 to
  // error at 4; 3, for example, selects warn.
  static constexpr spdlog::level::level_enum levels[] = {spdlog::level::trace, spdlog::level::debug,
                                                         spdlog::level::info, spdlog::level::warn, spdlog::level::err};
  logging::get(target)->log(levels[static_cast<int>(level)], spdlog::string_view_t(message));
}

}  // namespace

std::expected<void, std::string> setup_logging(const fs::path& log_dir) {
  std::error_code ec;
  fs::create_directories(log_dir, ec);
  if (ec) return std::unexpected(fmt::format("cannot create the log folder {}: {}", log_dir.string(), ec.message()));

  const fs::path file = log_dir / "voxquill.log";
  if (auto prepared = prepare_log_file(file); !prepared) return prepared;

  std::vector<spdlog::sink_ptr> sinks;
  try {
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), /*truncate=*/false));
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("cannot open the log file {}: {}", file.string(), e.what()));
  }
  for (auto& sink : sinks) {
    // A sink owns its formatter through a unique_ptr, so line_formatter is called once for each.
    sink->set_formatter(line_formatter());
    sink->set_level(spdlog::level::info);
  }
  logging::outputs()->set_sinks(std::move(sinks));
  sonorel::set_log_callback(&forward_engine_record, nullptr);
  return {};
}

}  // namespace voxquill_lib::app
