#pragma once
// The answer of stopping a recording. The audio stays in the file; `audio_data` is always empty.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace voxquill_lib::recorder {

struct RecordingResult {
  std::vector<float> audio_data;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  float duration_seconds = 0.0f;
  std::optional<std::string> file_path;  // valid UTF-8; absent without a session
};

}  // namespace voxquill_lib::recorder
