/*
 * Turns a supported range into one concrete stream configuration by clamping the requested rate.
 */
#include "platform/audio/stream_config.h"

#include <algorithm>

namespace platform::audio {

StreamConfig SupportedInputConfig::with_sample_rate(std::uint32_t rate) const {
  // std::clamp is undefined when its upper bound is below its lower one, so std::max lifts it: a
  // range of 48000 to 8000 gives 48000 for every request.
  return StreamConfig{channels, std::clamp(rate, min_sample_rate, std::max(min_sample_rate, max_sample_rate)),
                      std::nullopt};
}

}  // namespace platform::audio
