#include "platform/audio/pulse_audio_host.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <variant>

#include <gtest/gtest.h>

#include "pulse_test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::audio;
using pulse_test::env;

std::shared_ptr<AudioDevice> find_device(AudioHost& host, const std::string& name) {
  auto devices = host.devices();
  if (!devices) return nullptr;
  for (auto& d : *devices)
    if (d->name() && *d->name() == name) return d;
  return nullptr;
}

// Collects what a stream delivers, on the audio thread.
template <class T>
struct Capture {
  std::mutex mutex;
  std::condition_variable more;
  std::vector<T> samples;
  std::vector<std::string> errors;

  InputDataCallback data() {
    return [this](const InputBuffer& buffer, std::uint64_t) {
      auto span = std::get<std::span<const T>>(buffer);
      {
        std::lock_guard lock(mutex);
        samples.insert(samples.end(), span.begin(), span.end());
      }
      more.notify_all();
    };
  }
  StreamErrorCallback error() {
    return [this](const std::string& e) {
      {
        std::lock_guard lock(mutex);
        errors.push_back(e);
      }
      more.notify_all();
    };
  }
  bool wait(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return more.wait_for(lock, timeout, [&] { return samples.size() >= n; });
  }
  bool wait_error(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return more.wait_for(lock, timeout, [&] { return !errors.empty(); });
  }
};

TEST(PulseAudioHost, ListsSourcesButNotMonitors) {
  REQUIRE_PULSE();
  PulseAudioHost host;
  auto devices = host.devices();
  ASSERT_TRUE(devices) << devices.error();
  std::vector<std::string> names;
  for (auto& d : *devices) {
    EXPECT_TRUE(d->supports_input());
    names.push_back(d->name().value());
  }
  EXPECT_NE(std::find(names.begin(), names.end(), env("VOXQUILL_TEST_PULSE_PIPE_NAME")), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), env("VOXQUILL_TEST_PULSE_SINE_NAME")), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), env("VOXQUILL_TEST_PULSE_MONITOR_NAME")), names.end());

  auto def = host.default_input_device();
  ASSERT_TRUE(def);
  EXPECT_NE(std::find(names.begin(), names.end(), def->name().value()), names.end());
}

TEST(PulseAudioHost, OffersMonoFloatFirstOverAWideRateRange) {
  REQUIRE_PULSE();
  PulseAudioHost host;
  auto device = find_device(host, env("VOXQUILL_TEST_PULSE_SINE_NAME"));
  ASSERT_TRUE(device);
  auto configs = device->supported_input_configs();
  ASSERT_TRUE(configs && !configs->empty());
  const auto& first = configs->front();
  EXPECT_EQ(first.channels, 1);
  EXPECT_EQ(first.format, SampleFormat::F32);
  EXPECT_LE(first.min_sample_rate, 8000u);
  EXPECT_GE(first.max_sample_rate, 192000u);
  for (const auto& c : *configs) EXPECT_NE(c.format, SampleFormat::U16) << "the server has no unsigned 16-bit capture";
}

// The pipe source hands over exactly what went into the FIFO: floats are s / 32768, and 16-bit
// capture gives the same integers back.
TEST(PulseAudioHost, CapturesExactlyWhatEntersTheFifo) {
  REQUIRE_PULSE();
  PulseAudioHost host;
  auto device = find_device(host, env("VOXQUILL_TEST_PULSE_PIPE_NAME"));
  ASSERT_TRUE(device);
  for (auto format : {SampleFormat::F32, SampleFormat::I16}) {
    const auto input = pulse_test::pattern(24000, format == SampleFormat::F32 ? 1 : 2);
    std::vector<std::int16_t> got_i16;
    std::vector<float> got_f32;
    Capture<float> cf;
    Capture<std::int16_t> ci;
    auto stream = format == SampleFormat::F32
                      ? device->build_input_stream({1, 16000, std::nullopt}, format, cf.data(), cf.error())
                      : device->build_input_stream({1, 16000, std::nullopt}, format, ci.data(), ci.error());
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->play());
    ASSERT_TRUE(pulse_test::feed_fifo(input));
    if (format == SampleFormat::F32) {
      ASSERT_TRUE(cf.wait(input.size(), 5s)) << cf.samples.size();
      std::this_thread::sleep_for(100ms);
      stream->reset();
      ASSERT_EQ(cf.samples.size(), input.size());
      for (std::size_t i = 0; i < input.size(); ++i) ASSERT_EQ(cf.samples[i], input[i] / 32768.0f) << i;
    } else {
      ASSERT_TRUE(ci.wait(input.size(), 5s)) << ci.samples.size();
      std::this_thread::sleep_for(100ms);
      stream->reset();
      EXPECT_EQ(ci.samples, input);
    }
  }
}

// Pinned to its source: unloading the source fails the stream instead of moving it elsewhere.
TEST(PulseAudioHost, AVanishedSourceReachesTheErrorCallback) {
  REQUIRE_PULSE();
  const std::string name = "vq_vanish_" + std::to_string(::getpid());
  pulse_test::ExtraSineSource source(name);
  ASSERT_TRUE(source.loaded());
  PulseAudioHost host;
  auto device = find_device(host, name);
  ASSERT_TRUE(device);
  Capture<float> capture;
  auto stream =
      device->build_input_stream({1, 16000, std::nullopt}, SampleFormat::F32, capture.data(), capture.error());
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->play());
  ASSERT_TRUE(capture.wait(1600, 5s)) << "the sine source delivers";
  ASSERT_TRUE(source.unload());
  ASSERT_TRUE(capture.wait_error(5s));
  EXPECT_FALSE(capture.errors.front().empty());
  stream->reset();
}

// Timer-driven sources in the formats microphones have: buffers follow one another without gap,
// position() runs with the clock, never behind what has arrived, and everything before it arrives
// within the delay it names (the sine source hands over 2 s blocks; the remapped monitor steadily).
TEST(PulseAudioHost, PositionsFollowTimerDrivenSourcesInEveryFormat) {
  REQUIRE_PULSE();
  pulse_test::RemappedMonitor remapped("vq_remapped_" + std::to_string(::getpid()), "s16le", 44100, 2);
  ASSERT_TRUE(remapped.loaded());
  struct Case {
    std::string source;
    std::uint32_t rate;
    std::uint16_t channels;
    SampleFormat format;
  };
  const std::string sine = env("VOXQUILL_TEST_PULSE_SINE_NAME"), remap = "vq_remapped_" + std::to_string(::getpid());
  const Case cases[] = {
      {sine, 16000, 1, SampleFormat::F32},  {sine, 48000, 2, SampleFormat::I16},  {sine, 44100, 1, SampleFormat::I16},
      {remap, 44100, 2, SampleFormat::I16}, {remap, 16000, 1, SampleFormat::F32}, {remap, 48000, 2, SampleFormat::F32},
  };
  PulseAudioHost host;
  for (const auto& c : cases) {
    const std::string what = c.source + " " + std::to_string(c.rate) + " Hz x" + std::to_string(c.channels) + " " +
                             std::string(sample_format_name(c.format));
    auto device = find_device(host, c.source);
    ASSERT_TRUE(device) << what;
    std::mutex mutex;
    std::condition_variable more;
    std::uint64_t delivered = 0;
    bool contiguous = true;
    auto on_data = [&](const InputBuffer& buffer, std::uint64_t first) {
      const std::size_t samples = std::visit([](const auto& span) { return span.size(); }, buffer);
      {
        std::lock_guard lock(mutex);
        contiguous = contiguous && first == delivered;
        delivered = first + samples / c.channels;
      }
      more.notify_all();
    };
    auto stream = device->build_input_stream({c.channels, c.rate, std::nullopt}, c.format, on_data, nullptr);
    ASSERT_TRUE(stream) << what << ": " << stream.error();
    ASSERT_TRUE((*stream)->play()) << what;
    std::this_thread::sleep_for(100ms);

    // Each answer is of some moment during its call: the position advanced by at least the time
    // between the end of the first call and the start of the second, and at most the time between
    // the start of the first and the end of the second.
    std::uint64_t arrived_before = 0;
    {
      std::lock_guard lock(mutex);
      arrived_before = delivered;
    }
    const auto first_asked = std::chrono::steady_clock::now();
    auto first = (*stream)->position();
    const auto first_answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(first) << what << ": " << first.error();
    EXPECT_GE(first->frame, arrived_before) << what << ": never behind what has arrived";
    std::this_thread::sleep_for(500ms);
    const auto second_asked = std::chrono::steady_clock::now();
    auto second = (*stream)->position();
    const auto second_answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(second) << what;
    const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    const double advanced = static_cast<double>(second->frame - first->frame) / c.rate;
    EXPECT_GE(advanced, seconds(second_asked - first_answered) - 0.005) << what << ": the position runs with the clock";
    EXPECT_LE(advanced, seconds(second_answered - first_asked) + 0.005) << what << ": the position runs with the clock";
    EXPECT_LE(second->delivery_delay, 2100ms) << what;
    std::unique_lock lock(mutex);
    EXPECT_TRUE(more.wait_for(lock, second->delivery_delay + 300ms, [&] { return delivered >= second->frame; }))
        << what << ": " << delivered << " of " << second->frame << " within " << second->delivery_delay.count()
        << " us";
    EXPECT_TRUE(contiguous) << what;
    lock.unlock();
    stream->reset();
  }
}

// Stops the test daemon for a scope (the capture tests hold the daemon's lock, so nothing else
// is using it); it always resumes, also when an assertion ends the test early.
class FrozenServer {
 public:
  FrozenServer() : pid_(std::atoi(env("VOXQUILL_TEST_PULSE_PID").c_str())) {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  ~FrozenServer() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }
  bool frozen() const { return pid_ > 0; }

 private:
  pid_t pid_;
};

// A server that stops answering while a stream is built or started turns into an error within
// the time limit, never a hang of the recorder's worker (and of every command behind it).
TEST(PulseAudioHost, StreamBuildAndStartAreBoundedWhenTheServerStopsAnswering) {
  REQUIRE_PULSE();
  PulseAudioHost::Options options;
  options.timeout = 500ms;
  PulseAudioHost host(options);
  auto device = find_device(host, env("VOXQUILL_TEST_PULSE_SINE_NAME"));
  ASSERT_TRUE(device);
  Capture<float> capture;
  {
    FrozenServer frozen;
    ASSERT_TRUE(frozen.frozen());
    const auto start = std::chrono::steady_clock::now();
    auto stream =
        device->build_input_stream({1, 16000, std::nullopt}, SampleFormat::F32, capture.data(), capture.error());
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), "Timed out waiting for the PulseAudio server to create the stream");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  }
  auto stream =
      device->build_input_stream({1, 16000, std::nullopt}, SampleFormat::F32, capture.data(), capture.error());
  if (!stream) {
    // The connection may have been dropped by the server meanwhile; a fresh host connects anew.
    PulseAudioHost fresh(options);
    device = find_device(fresh, env("VOXQUILL_TEST_PULSE_SINE_NAME"));
    ASSERT_TRUE(device);
    stream = device->build_input_stream({1, 16000, std::nullopt}, SampleFormat::F32, capture.data(), capture.error());
  }
  ASSERT_TRUE(stream) << stream.error();
  {
    FrozenServer frozen;
    auto played = (*stream)->play();
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error(), "Timed out waiting for the PulseAudio server to start the stream");
  }
  stream->reset();
}

// A server that accepts the connection and then never answers must not hang the caller.
TEST(PulseAudioHost, AServerThatNeverAnswersTimesOut) {
  const std::string path = "/tmp/voxquill-silent-" + std::to_string(::getpid()) + ".sock";
  ::unlink(path.c_str());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  PulseAudioHost::Options options;
  options.server = "unix:" + path;
  options.timeout = 300ms;
  PulseAudioHost host(options);
  const auto start = std::chrono::steady_clock::now();
  auto devices = host.devices();
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error(), "Timed out connecting to the PulseAudio server");
  EXPECT_FALSE(host.default_input_device());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ::close(listener);
  ::unlink(path.c_str());
}

}  // namespace
