#pragma once
// The log target of the transcription commands and of the conversion they run.
#include <memory>

#include "logging/log.h"

namespace voxquill_lib::transcription {

inline const std::shared_ptr<spdlog::logger>& transcription_log() {
  static const auto log = logging::get("voxquill_lib::transcription");
  return log;
}

}  // namespace voxquill_lib::transcription
