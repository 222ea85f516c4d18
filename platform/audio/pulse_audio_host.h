#pragma once
// The audio host on the PulseAudio client library (also served by PipeWire's PulseAudio server).
//
// Input devices are the server's sources, named by their description (what the desktop's sound
// settings show); monitor sources of outputs are not microphones and are never listed nor taken
// as the default. The server converts formats and rates itself, so every source advertises mono
// and its own channel count in F32 and I16 over the server's whole rate range. Streams are pinned
// to their source: when the source vanishes the stream fails and the error callback is told,
// instead of the server moving it silently to another microphone.
//
// Every wait on the server is bounded by `Options::timeout`; a server that never answers turns
// into an error, never a hang.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/audio_host.h"

namespace platform::audio {

class PulseAudioHost : public AudioHost {
 public:
  struct Options {
    std::optional<std::string> server;  // absent: the library's own lookup (PULSE_SERVER, runtime dir)
    std::chrono::milliseconds timeout{5000};
    std::chrono::milliseconds fragment{20};  // how much audio one delivered buffer holds, roughly
  };

  PulseAudioHost();
  explicit PulseAudioHost(Options options);
  ~PulseAudioHost() override;

  std::expected<std::vector<std::shared_ptr<AudioDevice>>, std::string> devices() override;
  std::shared_ptr<AudioDevice> default_input_device() override;

  class Connection;  // one client context on its own event-loop thread

 private:
  std::expected<std::shared_ptr<Connection>, std::string> connection();

  Options options_;
  std::shared_ptr<Connection> connection_;
};

}  // namespace platform::audio
