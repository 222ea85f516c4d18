#pragma once
// The engines' side of sonorel::set_log_callback: a named logger that formats a record and hands
// it to whichever callback is installed.
//
//   static const sonorel::Logger log("sonorel::engines::parakeet::model");
//   log.info("Loaded vocabulary with {} tokens", n);
#include <utility>

#include <fmt/format.h>

#include "sonorel/log.h"

namespace sonorel {

// Delivers one record to the installed callback (or the default).
void emit_log(LogLevel level, const char* target, const char* message);

class Logger {
 public:
  explicit constexpr Logger(const char* target) : target_(target) {}

  template <typename... Args>
  void log(LogLevel level, fmt::format_string<Args...> format, Args&&... args) const {
    emit_log(level, target_, fmt::format(format, std::forward<Args>(args)...).c_str());
  }
  template <typename... Args>
  void trace(fmt::format_string<Args...> format, Args&&... args) const {
    log(LogLevel::Trace, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void debug(fmt::format_string<Args...> format, Args&&... args) const {
    log(LogLevel::Debug, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    log(LogLevel::Info, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void warn(fmt::format_string<Args...> format, Args&&... args) const {
    log(LogLevel::Warn, format, std::forward<Args>(args)...);
  }

 private:
  const char* target_;
};

}  // namespace sonorel
