#pragma once
// The log lines that Parakeet's and Moonshine's commands write around the shared steps (Whisper
// writes timed telemetry instead).
#include <chrono>
#include <string>

#include "transcription/transcription_log.h"

namespace voxquill_lib::transcription {

template <const char* Name>
struct EngineLines {
  static constexpr const char* kName = Name;

  void samples_ready(std::size_t count, std::chrono::nanoseconds) const {
    transcription_log()->debug("[Transcription] extracted {} PCM samples for {} engine", count, Name);
  }
  void model_ready(const std::string& model_path, std::chrono::nanoseconds) const {
    transcription_log()->debug("[Transcription] {} model ready: {}", Name, model_path);
  }
  void done(const std::string& text, std::chrono::nanoseconds, std::chrono::steady_clock::time_point) const {
    transcription_log()->info("[Transcription] {} transcription complete: characters={}", Name, text.size());
  }
};

}  // namespace voxquill_lib::transcription
