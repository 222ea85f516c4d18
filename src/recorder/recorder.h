#pragma once
// The one recording session: an input device opened as a stream, a worker thread that owns the
// stream and obeys Start/Stop/Shutdown, a recording flag, and the WAV writer that the input
// callback feeds while the flag is set. Every operation is called with AppData's mutex held.
//
//   RecorderState recorder;                                  // the platform's audio host
//   recorder.init_session("default", "/data/recordings", "abc", std::nullopt);   // 16 kHz asked
//   recorder.start_recording();                              // answers once the flag is set
//   auto result = recorder.stop_recording();                 // file finalized, session open
//   recorder.close_session();                                // worker gone, file closed
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/wav_writer.h"
#include "platform/audio/audio_host.h"
#include "recorder/command_channel.h"
#include "recorder/recording_result.h"

namespace voxquill_lib::recorder {

using voxquill_lib::audio::WavWriter;

// The session's writer, shared between the command side and the input callback, with the take's
// span of stream positions: the frames from `start` up to `stop` (absent while the take runs) go
// to the file, whenever their buffers arrive.
struct SharedWavWriter {
  explicit SharedWavWriter(WavWriter w) : writer(std::move(w)) {}
  std::mutex mutex;
  WavWriter writer;
  std::uint64_t start = 0;
  std::optional<std::uint64_t> stop;
  std::uint64_t delivered = 0;  // the position after the newest buffer
  bool failed = false;          // the stream reported an error: nothing more will arrive
  std::condition_variable arrived;
};

class RecorderState {
 public:
  using HostFactory = std::function<std::shared_ptr<platform::audio::AudioHost>()>;

  RecorderState();  // the platform's default host
  explicit RecorderState(HostFactory host);
  ~RecorderState();  // closes the session
  RecorderState(const RecorderState&) = delete;
  RecorderState& operator=(const RecorderState&) = delete;

  std::expected<void, std::string> init_session(const std::string& device_identifier, const std::string& output_folder,
                                                const std::string& recording_id,
                                                std::optional<std::uint32_t> sample_rate);
  std::expected<void, std::string> start_recording();
  std::expected<RecordingResult, std::string> stop_recording();
  void cancel_recording();
  void close_session();
  std::expected<std::vector<std::string>, std::string> enumerate_devices();
  std::optional<std::string> get_current_recording_id() const;

 private:
  // One host for the session's life and the ones after it: its connection to the audio system
  // is made once, not again at every listing and every start.
  std::shared_ptr<platform::audio::AudioHost> host();

  HostFactory host_;
  std::shared_ptr<platform::audio::AudioHost> cached_host_;
  std::optional<CommandChannel::Sender> command_tx_;
  std::optional<std::filesystem::path> file_path_;
  std::shared_ptr<std::atomic<bool>> is_recording_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<std::thread> worker_handle_;
  std::shared_ptr<SharedWavWriter> writer_;
  std::uint32_t sample_rate_ = 0;
  std::uint16_t channels_ = 0;
};

// The recording id becomes the file's name: only one plain leaf name is accepted (not empty, no
// "/" or "\", no NUL, not "." or ".."), so an id can never write or delete outside the folder.
std::expected<void, std::string> validate_recording_id(std::string_view id);

// Keeps, in order, the configurations in F32, I16 or U16.
std::vector<platform::audio::SupportedInputConfig> filter_supported_formats(
    const std::vector<platform::audio::SupportedInputConfig>& configs);

struct ChosenInputConfig {
  platform::audio::SupportedInputConfig config;
  std::uint32_t sample_rate = 0;
};
// The four passes: mono holding the target; any holding the target; the mono one nearest the
// target (earliest on a tie) at its clamped rate; with no mono at all, the first at its minimum.
std::optional<ChosenInputConfig> choose_input_config(const std::vector<platform::audio::SupportedInputConfig>& kept,
                                                     std::uint32_t target);

// The input data callback: with the writer locked, the buffer's end is noted as delivered and,
// while the flag is set, the part of it inside the take's span is appended (errors are dropped:
// the audio thread cannot report).
void on_input_data(const std::atomic<bool>& is_recording, SharedWavWriter& writer,
                   const platform::audio::InputBuffer& buffer, std::uint64_t first_frame);
void on_stream_error(const std::string& error);

}  // namespace voxquill_lib::recorder
