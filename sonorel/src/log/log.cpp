/*
 * Routes log records to one process-wide destination, a callback paired with its user data, which
 * starts as the stderr writer. Both the setter and the emitter touch the pair under one mutex, so
 * a callback never receives another's user data.
 */
#include <cstdio>
#include <mutex>
#include <string_view>

#include "log/logger.h"
#include "sonorel/log.h"

namespace sonorel {
namespace {

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return "trace";
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warn:
      return "warn";
    case LogLevel::Error:
      return "error";
  }
  return "info";
}

void to_stderr(LogLevel level, const char* target, const char* message, void*) {
  if (level < LogLevel::Info) return;
  std::fprintf(stderr, "[%s] %s: %s\n", level_name(level).data(), target, message);
}

struct Destination {
  LogCallback callback = &to_stderr;
  void* user_data = nullptr;
};

// Held only to copy the pair, never while a callback runs, so a callback may take its time.
std::mutex destination_mutex;
Destination destination;

}  // namespace

void set_log_callback(LogCallback callback, void* user_data) {
  std::lock_guard lock(destination_mutex);
  // A null callback brings back the stderr default and drops user_data with it.
  destination = callback ? Destination{callback, user_data} : Destination{};
}

void emit_log(LogLevel level, const char* target, const char* message) {
  Destination to;
  {
    std::lock_guard lock(destination_mutex);
    to = destination;
  }
  // A replaced callback can still get a record copied out just before the swap, so its user_data
  // must outlive such calls.
  to.callback(level, target, message, to.user_data);
}

}  // namespace sonorel
