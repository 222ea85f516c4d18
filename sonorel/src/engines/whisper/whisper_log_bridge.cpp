#include "engines/whisper/whisper_log_bridge.h"

#include <mutex>
#include <string>

#include "log/logger.h"
#include "whisper.h"

namespace sonorel::engines::whisper {
namespace {

constexpr Logger logger("sonorel::engines::whisper");

// whisper.cpp emits lines in pieces (a CONT record continues the previous one), and from
// several threads, so each thread assembles its own line and the level of its first piece wins.
struct PendingLine {
  std::string text;
  ggml_log_level level = GGML_LOG_LEVEL_INFO;
};

LogLevel to_log_level(ggml_log_level level) {
  switch (level) {
    case GGML_LOG_LEVEL_DEBUG:
      return LogLevel::Trace;
    // whisper.cpp's INFO is per-load and per-run detail (hyper-parameters, buffer sizes).
    case GGML_LOG_LEVEL_INFO:
      return LogLevel::Debug;
    case GGML_LOG_LEVEL_WARN:
      return LogLevel::Warn;
    case GGML_LOG_LEVEL_ERROR:
      return LogLevel::Error;
    default:
      return LogLevel::Debug;
  }
}

void on_log(ggml_log_level level, const char* text, void*) {
  if (text == nullptr) return;
  thread_local PendingLine pending;
  if (level != GGML_LOG_LEVEL_CONT && pending.text.empty()) pending.level = level;
  pending.text += text;
  std::size_t newline;
  while ((newline = pending.text.find('\n')) != std::string::npos) {
    if (newline > 0) logger.log(to_log_level(pending.level), "{}", pending.text.substr(0, newline));
    pending.text.erase(0, newline + 1);
  }
}

}  // namespace

void install_whisper_log_bridge() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set(&on_log, nullptr); });
}

}  // namespace sonorel::engines::whisper
