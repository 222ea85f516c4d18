/*
 * Runs one recording session between two sides: the caller's methods send commands and wait for
 * replies, while a worker thread opens the input stream and carries the commands out. Samples go
 * from the stream's callback through on_input_data into the shared writer, whose mutex also guards
 * the take's span. A take is cut by stream position rather than by the moment a command is
 * handled, so a buffer that arrives late still lands on the right side of the cut. init_session
 * has to succeed before start_recording can; stop_recording finalizes the file, and close_session
 * joins the worker.
 */
#include "recorder/recorder.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <variant>

#include "logging/log.h"

#include "text/debug_text.h"
#include "text/utf8_text.h"

namespace voxquill_lib::recorder {

namespace audio = platform::audio;

using text::debug_optional_quoted;
using text::debug_quoted;
using text::decode_utf8_lossy;
using text::is_valid_utf8;

namespace {

// The static is made on the first call, and the language makes that initialization thread-safe,
// which matters because the caller, the worker and the stream's callbacks all log through it.
const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = logging::get("voxquill_lib::recorder::recorder");
  return log;
}

// Changes only A to Z, whatever the locale, and leaves the bytes of multi-byte characters alone:
// 'D' (68) becomes 68 - 65 + 97 = 100, 'd'.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

// Keeps the host's order. A device that takes no input, or whose name cannot be read, is left out
// without an error.
std::vector<std::string> collect_input_device_names(const std::vector<std::shared_ptr<audio::AudioDevice>>& devices) {
  std::vector<std::string> names;
  for (const auto& device : devices) {
    if (!device->supports_input()) continue;
    if (auto name = device->name()) names.push_back(std::move(*name));
  }
  return names;
}

std::expected<std::unique_ptr<audio::InputStream>, std::string> build_input_stream_for_format(
    audio::AudioDevice& device, const audio::StreamConfig& config, audio::SampleFormat format,
    std::shared_ptr<std::atomic<bool>> is_recording, std::shared_ptr<SharedWavWriter> writer) {
  // Serves only the error text below; the switch also turns away a format on_input_data has no
  // branch for before the device is asked for a stream.
  const char* label = nullptr;
  switch (format) {
    case audio::SampleFormat::I16:
      label = "I16";
      break;
    case audio::SampleFormat::U16:
      label = "U16";
      break;
    case audio::SampleFormat::F32:
      label = "F32";
      break;
    default:
      return std::unexpected("Unsupported sample format: " + std::string(audio::sample_format_name(format)));
  }
  // Both callbacks hold their own shared_ptr to the writer, so it lives as long as the stream can
  // call them, whatever the session's members do meanwhile.
  auto stream = device.build_input_stream(
      config, format,
      [is_recording = std::move(is_recording), writer](const audio::InputBuffer& buffer, std::uint64_t first_frame) {
        on_input_data(*is_recording, *writer, buffer, first_frame);
      },
      [writer](const std::string& error) {
        on_stream_error(error);
        {
          // Set under the mutex so that end_take cannot test its condition, miss this change and
          // then sleep until its time limit.
          std::lock_guard lock(writer->mutex);
          writer->failed = true;
        }
        writer->arrived.notify_all();
      });
  if (!stream) return std::unexpected("Failed to build " + std::string(label) + " stream: " + stream.error());
  return std::move(*stream);
}

// How long a stop waits, beyond what the device says it may hold audio back, for the audio up to
// the stop to arrive; and the most it ever waits, whatever the device says.
constexpr auto kStopSlack = std::chrono::milliseconds(300);
constexpr auto kStopWaitLimit = std::chrono::milliseconds(2300);

// When a take's first frame was captured, by the system clock; logged with the take's end so
// that its timing can be compared with the key press and release.
using WallClock = std::chrono::system_clock;

// Drops the part below a millisecond; used for the log line of end_take.
std::int64_t epoch_ms(WallClock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// A rate of 0 counts as 1 to avoid dividing by zero. 8000 frames at 16000 Hz give half a second.
WallClock::duration frames_to_duration(std::uint64_t frames, std::uint32_t rate) {
  return std::chrono::duration_cast<WallClock::duration>(
      std::chrono::duration<double>(static_cast<double>(frames) / std::max<std::uint32_t>(rate, 1)));
}

// The take starts with the frame being captured now; buffers that already arrived are older.
// Answers when the first frame was captured.
WallClock::time_point begin_take(audio::InputStream& stream, SharedWavWriter& writer, std::atomic<bool>& flag,
                                 std::uint32_t rate) {
  // Asked before the mutex is taken, so the input callback is not held up by the query. The clock
  // is read right after it, so that both describe nearly the same moment.
  auto where = stream.position();
  const auto now = WallClock::now();
  if (!where)
    logger()->warn("No stream position at the start: the take starts with the next buffer ({})", where.error());
  std::lock_guard lock(writer.mutex);
  // With the device at frame 4800 and 4000 delivered, the take starts at 4800, and a later buffer
  // covering 4000 to 5120 gives only its tail. If 5120 frames had already been delivered it would
  // start there, since those buffers are gone.
  writer.start = std::max(where ? where->frame : 0, writer.delivered);
  writer.stop.reset();
  // Set last and under the lock: a callback that sees the flag also sees the new start and no stop
  // left from an earlier take.
  flag.store(true);
  // If the start was pushed past the position, the capture time moves with it: 320 frames at 16000
  // Hz add 20 ms.
  return where ? now + frames_to_duration(writer.start - where->frame, rate) : now;
}

// The take ends with the frame being captured now. The device may still hold the audio before it
// (a source that hands over its audio in blocks holds up to a block), so the stop waits for it,
// bounded by the device's own delay, instead of dropping it.
void end_take(audio::InputStream& stream, SharedWavWriter& writer, std::atomic<bool>& flag, std::uint32_t rate,
              WallClock::time_point first_captured) {
  // A stop with no take running, such as a cancel before any start, leaves the span alone and does
  // not wait; the worker still replies to it.
  if (!flag.load()) return;
  const auto asked = std::chrono::steady_clock::now();
  auto where = stream.position();
  const auto now = WallClock::now();
  if (!where) logger()->warn("No stream position at the stop: the take ends with what has arrived ({})", where.error());
  std::unique_lock lock(writer.mutex);
  // Never before the start, so the span cannot be negative. Without a position the stop is what
  // has been delivered.
  const std::uint64_t stop = std::max(where ? where->frame : writer.delivered, writer.start);
  writer.stop = stop;
  if (where) {
    // A device delay of 500 ms allows 800 ms in all; one of 3000 ms would allow 3300 and is cut to
    // 2300.
    const auto bound =
        std::min<std::chrono::steady_clock::duration>(where->delivery_delay + kStopSlack, kStopWaitLimit);
    // The wait releases the mutex, so on_input_data can go on appending; the flag is still set for
    // that reason. The limit counts from when the stop was asked, so time spent on the position
    // query is part of it.
    writer.arrived.wait_until(lock, asked + bound, [&] { return writer.delivered >= stop || writer.failed; });
    if (writer.delivered < stop)
      logger()->warn("The audio up to the stop did not all arrive: {} frames missing", stop - writer.delivered);
  }
  // Cleared only after the wait, or the late buffers would be refused. As the lock is held, no
  // callback can append once this is done, and stop_recording can finalize the file.
  flag.store(false);
  // The last frame really received. With a start at 4800, a stop at 20800 and 20000 delivered, the
  // end is 20000, and the logged capture time is moved back by the missing 800 frames, 50 ms at
  // 16000 Hz.
  const std::uint64_t end = std::max(std::min(stop, writer.delivered), writer.start);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  logger()->info(
      "Take: frames {}..{} at {} Hz; first frame captured at {}, last at {} (ms since the epoch); "
      "the stop waited {} ms for the audio",
      writer.start, end, rate, epoch_ms(first_captured), epoch_ms(now - frames_to_duration(stop - end, rate)),
      waited.count());
}

// The body of the session's thread: it builds, starts and releases the stream and handles one
// command at a time. init_session does not wait for the stream, so a failure to build or start it
// is only logged here.
void run_audio_worker(std::shared_ptr<audio::AudioDevice> device, audio::StreamConfig config,
                      audio::SampleFormat format, std::shared_ptr<std::atomic<bool>> worker_flag,
                      std::shared_ptr<std::atomic<bool>> callback_flag, std::shared_ptr<SharedWavWriter> writer,
                      CommandChannel::Receiver commands) {
  auto stream = build_input_stream_for_format(*device, config, format, std::move(callback_flag), writer);
  if (!stream) {
    logger()->error("Failed to build stream: {}", stream.error());
    return;
  }
  if (auto played = (*stream)->play(); !played) {
    logger()->error("Failed to start stream: {}", played.error());
    return;
  }
  logger()->info("Audio stream started successfully");
  // Kept across commands: set by a Start and read by the Stop that follows, for the log.
  WallClock::time_point first_captured;
  // Ends on Shutdown or when recv gives nothing.
  while (auto command = commands.recv()) {
    if (command->kind == RecorderCommand::Kind::Shutdown) break;
    if (command->kind == RecorderCommand::Kind::Start) {
      first_captured = begin_take(**stream, *writer, *worker_flag, config.sample_rate);
      logger()->info("Recording started");
    } else {
      end_take(**stream, *writer, *worker_flag, config.sample_rate, first_captured);
      logger()->info("Recording stopped");
    }
    // The flag is written before the reply, so the caller's wait ends after the change.
    if (command->reply) command->reply->set_value();
  }
  logger()->info("Shutting down audio worker");
  // Releases the stream on this thread, before it ends, so the join in close_session returns only
  // after the stream object is gone.
  stream->reset();
}

}  // namespace

std::expected<void, std::string> validate_recording_id(std::string_view id) {
  // The explicit length 3 makes the NUL one of the characters searched for; a plain literal would
  // end before it. "a.b" passes, "a/b" does not.
  const bool bad =
      id.empty() || id == "." || id == ".." || id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
  if (bad) return std::unexpected("Invalid recording id: " + debug_quoted(id));
  return {};
}

// Order matters to the caller, because choose_input_config settles ties by position. The three
// formats are those build_input_stream_for_format accepts.
std::vector<audio::SupportedInputConfig> filter_supported_formats(
    const std::vector<audio::SupportedInputConfig>& configs) {
  std::vector<audio::SupportedInputConfig> kept;
  for (const auto& config : configs)
    if (config.format == audio::SampleFormat::F32 || config.format == audio::SampleFormat::I16 ||
        config.format == audio::SampleFormat::U16)
      kept.push_back(config);
  return kept;
}

// Nothing is returned only for an empty list. For a target of 16000, a stereo range of 8000 to
// 48000 beats a mono one of 44100 to 48000: holding the rate counts for more than being mono.
std::optional<ChosenInputConfig> choose_input_config(const std::vector<audio::SupportedInputConfig>& kept,
                                                     std::uint32_t target) {
  const auto holds = [&](const audio::SupportedInputConfig& c) {
    return c.min_sample_rate <= target && target <= c.max_sample_rate;
  };
  for (const auto& c : kept)
    if (c.channels == 1 && holds(c)) return ChosenInputConfig{c, target};
  for (const auto& c : kept)
    if (holds(c)) return ChosenInputConfig{c, target};
  std::optional<ChosenInputConfig> best;
  std::uint64_t best_distance = 0;
  for (const auto& c : kept) {
    if (c.channels != 1) continue;
    // The upper bound is raised to the lower one if need be, since std::clamp is undefined for
    // reversed bounds. For a target of 16000, a range of 44100 to 48000 gives 44100 at distance
    // 28100, and a fixed 8000 gives distance 8000 and wins.
    const std::uint32_t rate = std::clamp(target, c.min_sample_rate, std::max(c.min_sample_rate, c.max_sample_rate));
    // Subtracts the smaller from the larger, as the rates are unsigned and would wrap around.
    const std::uint64_t distance = rate > target ? rate - target : target - rate;
    if (!best || distance < best_distance) {
      best = ChosenInputConfig{c, rate};
      best_distance = distance;
    }
  }
  if (best) return best;
  // Reached only when no configuration is mono, because any mono one would have set `best`.
  if (!kept.empty()) return ChosenInputConfig{kept.front(), kept.front().min_sample_rate};
  return std::nullopt;
}

// Positions count frames, buffers count samples. A stereo buffer of 1024 samples at frame 1000
// ends at 1512; with a take starting at 1200 and no stop yet, 2 x 200 = 400 samples are skipped
// and 2 x 312 = 624 written.
void on_input_data(const std::atomic<bool>& is_recording, SharedWavWriter& shared, const audio::InputBuffer& buffer,
                   std::uint64_t first_frame) {
  {
    std::lock_guard lock(shared.mutex);
    const std::size_t channels = std::max<std::size_t>(shared.writer.channels(), 1);
    const std::size_t samples = std::visit([](const auto& span) { return span.size(); }, buffer);
    const std::uint64_t end = first_frame + samples / channels;
    // Noted even when no take is running, because begin_take and end_take measure against it; the
    // maximum keeps it from going back.
    shared.delivered = std::max(shared.delivered, end);
    // Looked at under the lock: a stop that finalized the file meanwhile must not be followed by
    // this buffer.
    const std::uint64_t from = std::max(first_frame, shared.start);
    const std::uint64_t to = shared.stop ? std::min(end, *shared.stop) : end;
    // The span test also protects the unsigned subtractions below: a buffer wholly outside the
    // take has `from` at or past `to`.
    if (is_recording.load() && from < to) {
      const std::size_t offset = static_cast<std::size_t>(from - first_frame) * channels;
      const std::size_t count = static_cast<std::size_t>(to - from) * channels;
      std::visit(
          [&](const auto& all) {
            using T = typename std::decay_t<decltype(all)>::value_type;
            const auto part = all.subspan(offset, count);
            if constexpr (std::is_same_v<T, float>)
              (void)shared.writer.write_samples_f32(part);
            else if constexpr (std::is_same_v<T, std::int16_t>)
              (void)shared.writer.write_samples_i16(part);
            else
              (void)shared.writer.write_samples_u16(part);
          },
          buffer);
    }
  }
  // Sent for each buffer, written or not, as end_take waits on the delivered position rather than
  // on the file.
  shared.arrived.notify_all();
}

void on_stream_error(const std::string& error) {
  logger()->error("Audio stream error: {}", error);
}

RecorderState::RecorderState() : RecorderState([] { return audio::default_host(); }) {}

RecorderState::RecorderState(HostFactory host) : host_(std::move(host)) {}

// The host is made at first use, not in the constructor. A factory that returned null is asked
// again at the next call.
std::shared_ptr<audio::AudioHost> RecorderState::host() {
  if (!cached_host_) cached_host_ = host_();
  return cached_host_;
}

// The worker must be joined here: destroying a std::thread that is still joinable ends the
// program.
RecorderState::~RecorderState() {
  close_session();
}

std::expected<void, std::string> RecorderState::init_session(const std::string& device_identifier,
                                                             const std::string& output_folder,
                                                             const std::string& recording_id,
                                                             std::optional<std::uint32_t> sample_rate) {
  // Checked before the old session is closed, so a bad id leaves that session as it was. The
  // failures further down come after it is gone.
  if (auto valid = validate_recording_id(recording_id); !valid) return valid;
  close_session();

  std::filesystem::path path = std::filesystem::path(output_folder) / (recording_id + ".wav");

  auto host = this->host();
  std::shared_ptr<audio::AudioDevice> device;
  // "Default" and "DEFAULT" count too, so a device with such a name cannot be picked by name.
  // Other names must match exactly, and the first match wins.
  if (ascii_lower(device_identifier) == "default") {
    device = host->default_input_device();
    if (!device) return std::unexpected(std::string("No default input device available"));
  } else {
    auto devices = host->devices();
    if (!devices) return std::unexpected(devices.error());
    for (auto& candidate : *devices) {
      if (!candidate->supports_input()) continue;
      auto name = candidate->name();
      if (name && *name == device_identifier) {
        device = candidate;
        break;
      }
    }
    if (!device) return std::unexpected("Device '" + device_identifier + "' not found");
  }

  auto configs = device->supported_input_configs();
  if (!configs) return std::unexpected(configs.error());
  if (configs->empty()) return std::unexpected(std::string("No supported input configurations"));
  auto kept = filter_supported_formats(*configs);
  if (kept.empty())
    return std::unexpected(std::string("No configurations with supported sample formats (F32, I16, U16)"));
  auto chosen = choose_input_config(kept, sample_rate.value_or(16000));
  // choose_input_config answers for every non-empty list.
  const audio::StreamConfig stream_config = chosen->config.with_sample_rate(chosen->sample_rate);
  const audio::SampleFormat format = chosen->config.format;

  auto created = WavWriter::create(path, stream_config.sample_rate, stream_config.channels);
  if (!created) return std::unexpected("Failed to create WAV file: " + created.error().message());

  auto writer = std::make_shared<SharedWavWriter>(std::move(*created));
  // A fresh flag for each session. The worker gets it twice, once to set and once for the callback
  // to read, so both see the same value.
  is_recording_ = std::make_shared<std::atomic<bool>>(false);
  auto [tx, rx] = CommandChannel::make();
  try {
    worker_handle_.emplace(run_audio_worker, device, stream_config, format, is_recording_, is_recording_, writer,
                           std::move(rx));
  } catch (const std::system_error& e) {
    // The thread could not be made: no session; the writer's drop finalizes the empty file.
    return std::unexpected("Failed to start the audio worker: " + std::string(e.what()));
  }
  // The members are filled only once the thread exists; until then command_tx_ stays empty, and
  // start_recording refuses to run.
  command_tx_.emplace(std::move(tx));
  writer_ = std::move(writer);
  sample_rate_ = stream_config.sample_rate;
  channels_ = stream_config.channels;
  file_path_ = std::move(path);

  const std::string path_text = file_path_->native();
  logger()->info("Recording session initialized: {} Hz, {} channels, file: {}", sample_rate_, channels_,
                 debug_optional_quoted(&path_text));
  return {};
}

std::expected<void, std::string> RecorderState::start_recording() {
  if (!command_tx_) return std::unexpected(std::string("No recording session initialized"));
  // The wait blocks the caller until the worker has handled the command, so a success means the
  // take's start is already fixed.
  auto [reply, answered] = make_reply();
  if (auto sent = command_tx_->send({RecorderCommand::Kind::Start, std::move(reply)}); !sent)
    return std::unexpected("Failed to send start command: " + sent.error());
  if (auto got = wait_reply(answered); !got)
    return std::unexpected("Failed to receive start confirmation: " + got.error());
  return {};
}

std::expected<RecordingResult, std::string> RecorderState::stop_recording() {
  if (command_tx_) {
    auto [reply, answered] = make_reply();
    if (auto sent = command_tx_->send({RecorderCommand::Kind::Stop, std::move(reply)}); !sent)
      return std::unexpected("Failed to send stop command: " + sent.error());
    // Once the reply is here the flag is clear, so no callback appends while the header is
    // finalized below.
    if (auto got = wait_reply(answered); !got)
      return std::unexpected("Failed to receive stop confirmation: " + got.error());
  }
  // Without a session this is still a success: 0 Hz, 0 channels, 0 seconds and no path.
  RecordingResult result;
  result.sample_rate = sample_rate_;
  result.channels = channels_;
  if (writer_) {
    std::lock_guard lock(writer_->mutex);
    if (auto done = writer_->writer.finalize(); !done)
      return std::unexpected("Failed to finalize WAV: " + done.error().message());
    result.sample_rate = writer_->writer.sample_rate();
    result.channels = writer_->writer.channels();
    result.duration_seconds = writer_->writer.duration_seconds();
  }
  // The result carries valid UTF-8, so for a path with other bytes this text differs from the name
  // on disk.
  if (file_path_) result.file_path = decode_utf8_lossy(file_path_->native());
  logger()->info("Recording stopped: {:.2f}s, file: {}", result.duration_seconds,
                 debug_optional_quoted(result.file_path ? &*result.file_path : nullptr));
  return result;
}

void RecorderState::cancel_recording() {
  if (command_tx_) {
    // The take is stopped first, and a failure to send or to get the reply is ignored, so that the
    // file is deleted and the session closed in any case.
    auto [reply, answered] = make_reply();
    if (command_tx_->send({RecorderCommand::Kind::Stop, std::move(reply)})) (void)wait_reply(answered);
  }
  if (file_path_) {
    std::error_code ignored;
    // Has to come before close_session, which forgets the path.
    std::filesystem::remove(*file_path_, ignored);
    logger()->debug("Deleted recording file: {}", debug_quoted(file_path_->native()));
  }
  close_session();
}

// Does no harm when nothing is open, which lets init_session, cancel_recording and the destructor
// call it without checking.
void RecorderState::close_session() {
  if (command_tx_) {
    (void)command_tx_->send({RecorderCommand::Kind::Shutdown, nullptr});
    command_tx_.reset();
  }
  if (worker_handle_) {
    // The worker may be using the writer through its stream, so it is waited for before the file
    // is finalized.
    if (worker_handle_->joinable()) worker_handle_->join();
    worker_handle_.reset();
  }
  if (auto writer = std::exchange(writer_, nullptr)) {
    std::lock_guard lock(writer->mutex);
    (void)writer->writer.finalize();
  }
  file_path_.reset();
  // Back to zero, because stop_recording reports these values when there is no writer.
  sample_rate_ = 0;
  channels_ = 0;
  logger()->debug("Recording session closed");
}

std::expected<std::vector<std::string>, std::string> RecorderState::enumerate_devices() {
  auto host = this->host();
  auto devices = host->devices();
  if (!devices) return std::unexpected("Failed to get input devices: " + devices.error());
  auto names = collect_input_device_names(*devices);
  // The system's default microphone leads the list: a caller with no device chosen takes the
  // first one, and the host's own order may start with any source.
  if (auto fallback = host->default_input_device()) {
    if (auto name = fallback->name()) {
      auto found = std::find(names.begin(), names.end(), *name);
      // Moves the default to the front and keeps the others in order: A, B, C with default C
      // becomes C, A, B. A default that is not listed changes nothing.
      if (found != names.end()) std::rotate(names.begin(), found, std::next(found));
    }
  }
  return names;
}

std::optional<std::string> RecorderState::get_current_recording_id() const {
  // A session that is open but between takes has no current id.
  if (!is_recording_->load() || !file_path_) return std::nullopt;
  // Only the last extension is dropped, so the id "a.b", stored as "a.b.wav", comes back whole.
  std::string stem = file_path_->stem().native();
  if (!is_valid_utf8(stem)) return std::nullopt;
  return stem;
}

}  // namespace voxquill_lib::recorder
