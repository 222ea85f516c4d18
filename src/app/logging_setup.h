#pragma once
// Attaches the log outputs to the logging facade: standard output and `voxquill.log` in
// `log_dir`, each record one line
//
//   [2025-03-07][14:05:09][voxquill_lib::recorder::commands][INFO] Starting recording
//
// in UTC, with upper-case level names and no colours, at level INFO. A log file larger than
// 40,000 bytes is deleted first and begun anew; the size is not watched while the program runs.
// Calling it again replaces the outputs. The speech engines' records (sonorel) are routed here too.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace voxquill_lib::app {

inline constexpr std::uintmax_t max_log_file_size_at_start = 40'000;

std::expected<void, std::string> setup_logging(const std::filesystem::path& log_dir);

}  // namespace voxquill_lib::app
