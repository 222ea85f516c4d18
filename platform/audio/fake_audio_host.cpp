/*
 * Simulates an audio host in memory. The host, its devices and its builds share one State behind a
 * mutex, and `changed` wakes threads waiting for a build to be released or for a new stream. Each
 * built stream is shared by two sides: the code under test owns a FakeStream, while the test
 * drives the Stream behind it with push() and fail(). A stream has its own mutex, which is held
 * while a callback runs.
 */
#include "platform/audio/fake_audio_host.h"

#include <algorithm>
#include <variant>

namespace platform::audio {

bool FakeAudioHost::Stream::push(const InputBuffer& buffer) {
  // The lock stays held during on_data_, so the callback must not call into the same stream,
  // position() included: the mutex is not recursive.
  std::lock_guard lock(mutex_);
  if (!alive_ || !playing_ || !on_data_) return false;
  const std::size_t samples = std::visit([](const auto& span) { return span.size(); }, buffer);
  const std::uint64_t first = pushed_;
  // Samples are interleaved, so 480 samples in 2 channels advance the position by 240 frames. The
  // lower bound of 1 avoids a division by zero when the config has no channels.
  pushed_ += samples / std::max<std::size_t>(config.channels, 1);
  on_data_(buffer, first);
  return true;
}

void FakeAudioHost::Stream::hold_back(std::uint64_t held, std::chrono::microseconds delay) {
  std::lock_guard lock(mutex_);
  held_ = held;
  delay_ = delay;
}

std::uint64_t FakeAudioHost::Stream::pushed() const {
  std::lock_guard lock(mutex_);
  return pushed_;
}

bool FakeAudioHost::Stream::fail(const std::string& error) {
  std::lock_guard lock(mutex_);
  // Unlike push(), this does not need the stream to be playing, so a paused stream can fail too.
  if (!alive_ || !on_error_) return false;
  on_error_(error);
  return true;
}

bool FakeAudioHost::Stream::playing() const {
  std::lock_guard lock(mutex_);
  return playing_;
}

bool FakeAudioHost::Stream::alive() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

// The code under test's end of a stream. Destroying it marks the Stream dead but does not free it,
// since State keeps a reference and the test can still ask for alive() or pushed().
class FakeAudioHost::FakeStream : public InputStream {
 public:
  FakeStream(std::shared_ptr<Stream> stream, std::optional<std::string> play_error)
      : stream_(std::move(stream)), play_error_(std::move(play_error)) {}
  ~FakeStream() override {
    // Waits for a callback in flight, like a real stream's teardown.
    std::lock_guard lock(stream_->mutex_);
    stream_->alive_ = false;
    stream_->playing_ = false;
    stream_->on_data_ = nullptr;
    stream_->on_error_ = nullptr;
  }
  std::expected<void, std::string> play() override {
    // A scripted error makes every play() fail and leaves the stream paused, so push() keeps
    // returning false.
    if (play_error_) return std::unexpected(*play_error_);
    std::lock_guard lock(stream_->mutex_);
    stream_->playing_ = true;
    return {};
  }
  std::expected<StreamPosition, std::string> position() override {
    std::lock_guard lock(stream_->mutex_);
    if (!stream_->playing_) return std::unexpected(std::string("The stream is not playing"));
    // With 1600 frames pushed and 320 held back, the position is 1920.
    return StreamPosition{stream_->pushed_ + stream_->held_, stream_->delay_};
  }

 private:
  std::shared_ptr<Stream> stream_;
  std::optional<std::string> play_error_;
};

// Works on its own copy of the Device script but shares the State, which therefore outlives the
// host for as long as a device exists.
class FakeAudioHost::FakeDevice : public AudioDevice {
 public:
  FakeDevice(std::shared_ptr<State> state, Device device) : state_(std::move(state)), device_(std::move(device)) {}

  bool supports_input() const override { return device_.input; }
  std::expected<std::string, std::string> name() const override {
    if (!device_.name) return std::unexpected(std::string("The device name could not be read"));
    return *device_.name;
  }
  std::expected<std::vector<SupportedInputConfig>, std::string> supported_input_configs() const override {
    if (device_.configs_error) return std::unexpected(*device_.configs_error);
    return device_.configs;
  }
  std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const StreamConfig& config,
                                                                              SampleFormat format,
                                                                              InputDataCallback on_data,
                                                                              StreamErrorCallback on_error) override {
    {
      std::unique_lock lock(state_->mutex);
      // Counted before the hold and before build_error is looked at, so failed builds count here
      // but not in streams_built().
      ++state_->builds_started;
      state_->changed.notify_all();
      // The wait gives up the mutex, so the test can still call the host, release_builds()
      // included, while a build is held.
      state_->changed.wait(lock, [&] { return !state_->builds_held; });
    }
    if (device_.build_error) return std::unexpected(*device_.build_error);
    auto stream = std::make_shared<Stream>();
    stream->config = config;
    stream->format = format;
    stream->device_name = device_.name.value_or("");
    stream->on_data_ = std::move(on_data);
    stream->on_error_ = std::move(on_error);
    {
      std::lock_guard lock(state_->mutex);
      // Published only after its fields are filled in, so wait_for_stream() cannot return a
      // half-prepared stream.
      state_->streams.push_back(stream);
    }
    state_->changed.notify_all();
    return std::make_unique<FakeStream>(stream, device_.play_error);
  }

 private:
  std::shared_ptr<State> state_;
  Device device_;
};

void FakeAudioHost::add_device(Device device) {
  std::lock_guard lock(state_->mutex);
  state_->devices.push_back(std::move(device));
}

void FakeAudioHost::set_default(std::optional<std::size_t> index) {
  std::lock_guard lock(state_->mutex);
  state_->default_index = index;
}

void FakeAudioHost::set_devices_error(std::optional<std::string> error) {
  std::lock_guard lock(state_->mutex);
  state_->devices_error = std::move(error);
}

void FakeAudioHost::hold_builds() {
  std::lock_guard lock(state_->mutex);
  state_->builds_held = true;
}

void FakeAudioHost::release_builds() {
  {
    std::lock_guard lock(state_->mutex);
    state_->builds_held = false;
  }
  state_->changed.notify_all();
}

std::shared_ptr<FakeAudioHost::Stream> FakeAudioHost::wait_for_stream(std::chrono::milliseconds timeout,
                                                                      std::size_t after) {
  std::unique_lock lock(state_->mutex);
  // With `after` 1 the wait ends once a second stream exists; if three exist by then, the third is
  // returned.
  if (!state_->changed.wait_for(lock, timeout, [&] { return state_->streams.size() > after; })) return nullptr;
  return state_->streams.back();
}

std::size_t FakeAudioHost::streams_built() const {
  std::lock_guard lock(state_->mutex);
  return state_->streams.size();
}

std::size_t FakeAudioHost::builds_started() const {
  std::lock_guard lock(state_->mutex);
  return state_->builds_started;
}

std::expected<std::vector<std::shared_ptr<AudioDevice>>, std::string> FakeAudioHost::devices() {
  std::lock_guard lock(state_->mutex);
  if (state_->devices_error) return std::unexpected(*state_->devices_error);
  std::vector<std::shared_ptr<AudioDevice>> devices;
  // Each call wraps copies in new objects, so devices added later do not show up in a list already
  // returned, and pointers from two calls differ.
  for (const auto& device : state_->devices) devices.push_back(std::make_shared<FakeDevice>(state_, device));
  return devices;
}

std::shared_ptr<AudioDevice> FakeAudioHost::default_input_device() {
  std::lock_guard lock(state_->mutex);
  // The index is checked here and not in set_default(), so the default may be set before its
  // device is added.
  if (!state_->default_index || *state_->default_index >= state_->devices.size()) return nullptr;
  return std::make_shared<FakeDevice>(state_, state_->devices[*state_->default_index]);
}

}  // namespace platform::audio
