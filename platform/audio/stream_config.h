#pragma once
// Input configurations: the ranges a device supports, and one concrete configuration chosen
// inside such a range for building a stream.
#include <cstdint>
#include <optional>

#include "platform/audio/sample_format.h"

namespace platform::audio {

// Frames per buffer; absent means the backend's default.
using BufferSize = std::optional<std::uint32_t>;

struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  BufferSize buffer_size;
};

struct SupportedInputConfig {
  std::uint16_t channels = 0;
  std::uint32_t min_sample_rate = 0;
  std::uint32_t max_sample_rate = 0;
  // Supported buffer sizes in frames; absent when the backend does not say.
  std::optional<std::uint32_t> min_buffer_size;
  std::optional<std::uint32_t> max_buffer_size;
  SampleFormat format = SampleFormat::F32;

  // The concrete configuration at `rate`, clamped into the range, with the default buffer size.
  StreamConfig with_sample_rate(std::uint32_t rate) const;
};

}  // namespace platform::audio
