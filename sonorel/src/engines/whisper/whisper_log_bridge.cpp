#include "engines/whisper/whisper_log_bridge.h"

#include <mutex>
#include <string>

#include "logging/log.h"

#include "whisper.h"

namespace sonorel::engines::whisper {
namespace {

// whisper.cpp emits lines in pieces (a CONT record continues the previous one), and from
// several threads, so each thread assembles its own line and the level of its first piece wins.
struct PendingLine {
    std::string text;
    ggml_log_level level = GGML_LOG_LEVEL_INFO;
};

spdlog::level::level_enum to_spdlog(ggml_log_level level) {
    switch (level) {
        case GGML_LOG_LEVEL_DEBUG: return spdlog::level::trace;
        // whisper.cpp's INFO is per-load and per-run detail (hyper-parameters, buffer sizes).
        case GGML_LOG_LEVEL_INFO: return spdlog::level::debug;
        case GGML_LOG_LEVEL_WARN: return spdlog::level::warn;
        case GGML_LOG_LEVEL_ERROR: return spdlog::level::err;
        default: return spdlog::level::debug;
    }
}

void on_log(ggml_log_level level, const char* text, void*) {
    if (text == nullptr) return;
    static const auto log = voxquill::log::get("sonorel::engines::whisper");
    thread_local PendingLine pending;
    if (level != GGML_LOG_LEVEL_CONT && pending.text.empty()) pending.level = level;
    pending.text += text;
    std::size_t newline;
    while ((newline = pending.text.find('\n')) != std::string::npos) {
        if (newline > 0) log->log(to_spdlog(pending.level), "{}", pending.text.substr(0, newline));
        pending.text.erase(0, newline + 1);
    }
}

}  // namespace

void install_whisper_log_bridge() {
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(&on_log, nullptr); });
}

}  // namespace sonorel::engines::whisper
