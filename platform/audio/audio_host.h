#pragma once
// The audio host: the machine's devices and its default input.
//
//   auto host = platform::audio::default_host();
//   auto device = host->default_input_device();               // null: no microphone
//   auto configs = device->supported_input_configs();         // ranges of rate, channels, format
//   auto stream = device->build_input_stream(configs->front().with_sample_rate(16000),
//                                            SampleFormat::F32, on_data, on_error);
//   (*stream)->play();                                         // buffers arrive on on_data
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_device.h"

namespace platform::audio {

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // Every device the host knows, in the host's order. Fails with the backend's text.
  virtual std::expected<std::vector<std::shared_ptr<AudioDevice>>, std::string> devices() = 0;
  // The default input device; null when there is none (or the host cannot be reached).
  virtual std::shared_ptr<AudioDevice> default_input_device() = 0;
};

// The platform's host (PulseAudio here; it also serves PipeWire desktops).
std::shared_ptr<AudioHost> default_host();

}  // namespace platform::audio
