#pragma once
// One device of an audio host, as the recorder sees it.
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/input_stream.h"
#include "platform/audio/stream_config.h"

namespace platform::audio {

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;

  virtual bool supports_input() const = 0;
  // The name the user picks the device by. Errors are the backend's text.
  virtual std::expected<std::string, std::string> name() const = 0;
  virtual std::expected<std::vector<SupportedInputConfig>, std::string> supported_input_configs() const = 0;
  // Builds a paused capture stream. `format` must be I16, U16 or F32 and decides the span type
  // the data callback receives. Fails with the backend's text.
  virtual std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const StreamConfig& config,
                                                                                      SampleFormat format,
                                                                                      InputDataCallback on_data,
                                                                                      StreamErrorCallback on_error) = 0;
};

}  // namespace platform::audio
