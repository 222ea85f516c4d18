#pragma once
// A scripted audio host for tests of the layers above the audio system: devices, names,
// configurations and failures are set by the test, and the test plays the audio thread by
// pushing buffers into the streams that were built.
//
//   auto host = std::make_shared<FakeAudioHost>();
//   host->add_device({.name = "Mic", .configs = {{1, 8000, 48000, {}, {}, SampleFormat::F32}}});
//   host->set_default(0);
//   ... the code under test builds and plays a stream ...
//   auto stream = host->wait_for_stream(1s);
//   stream->push(std::span<const float>(samples));
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_host.h"

namespace platform::audio {

class FakeAudioHost : public AudioHost {
 public:
  struct Device {
    std::optional<std::string> name;  // absent: reading the name fails
    bool input = true;
    std::vector<SupportedInputConfig> configs;
    std::optional<std::string> configs_error;
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
  };

  // A stream built by the fake. Its callbacks are dropped when the code under test destroys it.
  class Stream {
   public:
    StreamConfig config;
    SampleFormat format = SampleFormat::F32;
    std::string device_name;

    // Runs the data callback on the calling thread; false when the stream is gone or not playing.
    // Buffers follow one another: each starts where the one before ended.
    bool push(const InputBuffer& buffer);
    // What position() answers from now on: `held` frames beyond those pushed, delivered within
    // `delay` (a device that delivers late); by default nothing held and no delay.
    void hold_back(std::uint64_t held, std::chrono::microseconds delay);
    // The frames pushed so far.
    std::uint64_t pushed() const;
    // Runs the error callback; false when the stream is gone.
    bool fail(const std::string& error);
    bool playing() const;
    bool alive() const;

   private:
    friend class FakeAudioHost;
    mutable std::mutex mutex_;
    InputDataCallback on_data_;
    StreamErrorCallback on_error_;
    bool playing_ = false;
    bool alive_ = true;
    std::uint64_t pushed_ = 0;
    std::uint64_t held_ = 0;
    std::chrono::microseconds delay_{0};
  };

  FakeAudioHost() = default;

  void add_device(Device device);
  void set_default(std::optional<std::size_t> index);
  void set_devices_error(std::optional<std::string> error);
  // While held, stream builds wait (a slow backend); releasing lets them go on.
  void hold_builds();
  void release_builds();

  // The newest stream built after `after` streams, waiting up to `timeout`; null on time-out.
  std::shared_ptr<Stream> wait_for_stream(std::chrono::milliseconds timeout, std::size_t after = 0);
  std::size_t streams_built() const;
  // Builds that have started (and may be held).
  std::size_t builds_started() const;

  std::expected<std::vector<std::shared_ptr<AudioDevice>>, std::string> devices() override;
  std::shared_ptr<AudioDevice> default_input_device() override;

 private:
  class FakeDevice;
  class FakeStream;
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Device> devices;
    std::optional<std::size_t> default_index;
    std::optional<std::string> devices_error;
    bool builds_held = false;
    std::size_t builds_started = 0;
    std::vector<std::shared_ptr<Stream>> streams;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform::audio
