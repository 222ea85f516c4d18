/*
 * Streams samples to a 32-bit float WAV file whose header is kept current while recording goes on.
 * create() writes the header and notes where its size fields and the samples begin; the
 * write_samples functions share append(), which converts into buffer_, and flush() moves that
 * buffer to the file. When a second has passed, append() has update_wav_header() patch the sizes,
 * and the destructor does so a last time through finalize(). samples_written_ counts accepted
 * samples and file_end_ tracks the bytes that reached the file; discard_uncounted() compares the
 * two to drop a batch whose flush failed.
 */
#include "audio/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "logging/log.h"

#include "text/debug_text.h"

namespace voxquill_lib::audio {

static_assert(std::endian::native == std::endian::little, "the sample bytes are written in memory order");

using text::debug_quoted;

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = logging::get("voxquill_lib::recorder::wav_writer");
  return log;
}

// Call it directly after the failing call, before anything else can overwrite errno.
std::error_code last_errno() {
  return {errno, std::generic_category()};
}

}  // namespace

// The RIFF size also covers the 36 header bytes after its own field: 1000 data bytes give {1036,
// 1000}. The minimum is taken in 64 bits, before narrowing, so a very long recording gets
// kPlaceholder instead of a wrapped size.
std::pair<std::uint32_t, std::uint32_t> WavWriter::size_fields(std::uint64_t data_bytes) {
  constexpr std::uint64_t max = kPlaceholder;
  return {static_cast<std::uint32_t>(std::min(data_bytes + 36, max)),
          static_cast<std::uint32_t>(std::min(data_bytes, max))};
}

WavWriter::WavWriter(std::filesystem::path path, int fd, std::uint32_t sample_rate, std::uint16_t channels, Clock clock)
    : path_(std::move(path)), fd_(fd), clock_(std::move(clock)), sample_rate_(sample_rate), channels_(channels) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

std::expected<WavWriter, std::error_code> WavWriter::create(std::filesystem::path path, std::uint32_t sample_rate,
                                                            std::uint16_t channels, Clock clock) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_errno());
  WavWriter writer(std::move(path), fd, sample_rate, channels, std::move(clock));
  // Until the header is complete the writer must not patch it on drop: close it bare.
  const auto fail = [&](std::error_code error) {
    ::close(std::exchange(writer.fd_, -1));
    return std::unexpected(error);
  };

  // lseek sees only what was written to the file, not what waits in buffer_, hence the flush
  // before each call. It gives 4 for the RIFF size field and 40 for the data size field.
  auto position = [&]() -> std::expected<std::uint64_t, std::error_code> {
    const off_t at = ::lseek(writer.fd_, 0, SEEK_CUR);
    if (at < 0) return std::unexpected(last_errno());
    return static_cast<std::uint64_t>(at);
  };
  // The header fits the buffer, so put() cannot fail here; only the flushes reach the file.
  auto u16 = [&](std::uint16_t v) { (void)writer.put(&v, 2); };
  auto u32 = [&](std::uint32_t v) { (void)writer.put(&v, 4); };
  auto tag = [&](const char* t) { (void)writer.put(t, 4); };

  tag("RIFF");
  if (auto step = writer.flush(); !step) return fail(step.error());
  auto riff_pos = position();
  if (!riff_pos) return fail(riff_pos.error());
  writer.riff_size_pos_ = *riff_pos;

  u32(kPlaceholder);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  // Format tag 3 is IEEE float; the factor 4u below is its bytes per sample.
  u16(3);
  u16(channels);
  u32(sample_rate);
  u32(sample_rate * channels * 4u);
  u16(static_cast<std::uint16_t>(channels * 4u));
  u16(32);
  tag("data");
  if (auto step = writer.flush(); !step) return fail(step.error());
  auto data_pos = position();
  if (!data_pos) return fail(data_pos.error());
  writer.data_size_pos_ = *data_pos;

  u32(kPlaceholder);
  if (auto step = writer.flush(); !step) return fail(step.error());
  writer.data_start_ = writer.file_end_;
  writer.last_header_update_ = writer.clock_();

  logger()->info("Created WAV file at {}: {}Hz, {} channels, {}-bit float", debug_quoted(writer.path_.native()),
                 sample_rate, channels, 32);
  return writer;
}

// Taking the descriptor leaves other with -1, so its destructor returns at once and the file is
// finalized and closed by one object. Pending bytes go along with their count.
WavWriter::WavWriter(WavWriter&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      clock_(std::move(other.clock_)),
      last_header_update_(other.last_header_update_),
      riff_size_pos_(other.riff_size_pos_),
      data_size_pos_(other.data_size_pos_),
      data_start_(other.data_start_),
      samples_written_(other.samples_written_),
      file_end_(other.file_end_),
      sample_rate_(other.sample_rate_),
      channels_(other.channels_),
      bits_per_sample_(other.bits_per_sample_),
      bytes_per_sample_(other.bytes_per_sample_),
      buffer_(other.buffer_),
      buffered_(std::exchange(other.buffered_, 0)) {}

WavWriter::~WavWriter() {
  if (fd_ < 0) return;
  // A destructor has no result to return, so failure goes to the log. The flush after it gives
  // bytes still buffered after a failed finalize() another try.
  if (auto done = finalize(); !done) logger()->error("Failed to finalize WAV file on drop: {}", done.error().message());
  (void)flush();
  ::close(fd_);
}

float WavWriter::duration_seconds() const {
  // samples_written_ counts each channel's value separately, so 96000 samples in stereo at 48000
  // Hz last 1 second.
  const float frames_per_second = static_cast<float>(channels_) * static_cast<float>(sample_rate_);
  if (frames_per_second == 0.0f) return 0.0f;
  return static_cast<float>(samples_written_) / frames_per_second;
}

WavWriter::Result WavWriter::put(const void* bytes, std::size_t size) {
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  while (size > 0) {
    if (buffered_ == buffer_.size())
      if (auto flushed = flush(); !flushed) return flushed;
    const std::size_t take = std::min(size, buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, in, take);
    buffered_ += take;
    in += take;
    size -= take;
  }
  return {};
}

// write() may take fewer bytes than asked, so this loops until the buffer is written or an error
// comes. If 60 of 100 bytes went out before the error, file_end_ grows by 60 and the other 40 move
// to the front.
WavWriter::Result WavWriter::flush() {
  std::size_t done = 0;
  Result result;
  while (done < buffered_) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffered_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = std::unexpected(last_errno());
      break;
    }
    done += static_cast<std::size_t>(n);
    file_end_ += static_cast<std::uint64_t>(n);
  }
  // What reached the file leaves the buffer, so a retry neither repeats nor skips bytes.
  if (done > 0) {
    std::memmove(buffer_.data(), buffer_.data() + done, buffered_ - done);
    buffered_ -= done;
  }
  return result;
}

// Runs after a failed flush in append(), before the current batch is in samples_written_. With
// data_start_ 44 and 100 counted samples of 4 bytes, counted_end is 444: if the file ends at 400,
// the first 44 buffered bytes are kept; if it ends at 460, its last 16 are cut and the buffer is
// emptied.
void WavWriter::discard_uncounted() {
  const std::uint64_t counted_end = data_start_ + samples_written_ * bytes_per_sample_;
  if (file_end_ <= counted_end) {
    // The failed buffer's bytes are all still in memory, after the counted ones.
    buffered_ = static_cast<std::size_t>(std::min<std::uint64_t>(buffered_, counted_end - file_end_));
    return;
  }
  // Part of the failed buffer reached the file: cut it off so the next buffer starts where the
  // counted samples end.
  buffered_ = 0;
  // ftruncate leaves the file position alone; without the seek the next write would start beyond
  // the new end and leave a gap.
  if (::ftruncate(fd_, static_cast<off_t>(counted_end)) == 0 &&
      ::lseek(fd_, static_cast<off_t>(counted_end), SEEK_SET) >= 0) {
    file_end_ = counted_end;
  } else {
    logger()->warn("Could not cut a partly written buffer from {}: {}", debug_quoted(path_.native()),
                   last_errno().message());
  }
}

template <class T, class Convert>
WavWriter::Result WavWriter::append(std::span<const T> samples, Convert convert) {
  std::size_t i = 0;
  while (i < samples.size()) {
    if (buffered_ == buffer_.size()) {
      if (auto flushed = flush(); !flushed) {
        discard_uncounted();
        return flushed;
      }
    }
    const std::size_t take = std::min(samples.size() - i, (buffer_.size() - buffered_) / sizeof(float));
    auto* out = buffer_.data() + buffered_;
    for (std::size_t k = 0; k < take; ++k) {
      const float value = convert(samples[i + k]);
      std::memcpy(out + k * sizeof(float), &value, sizeof(float));
    }
    buffered_ += take * sizeof(float);
    i += take;
  }
  // Counted only once the whole batch is buffered, so a flush error above leaves it out. An error
  // from the header update below comes after the count: the samples stay, and sending them again
  // would store them twice.
  samples_written_ += samples.size();
  const auto now = clock_();
  if (now - last_header_update_ >= std::chrono::seconds(1)) {
    if (auto patched = update_wav_header(); !patched) return patched;
    // Set only on success, so a failed update is tried again on the next call.
    last_header_update_ = now;
  }
  return {};
}

WavWriter::Result WavWriter::write_samples_f32(std::span<const float> samples) {
  return append(samples, [](float s) { return s; });
}

WavWriter::Result WavWriter::write_samples_i16(std::span<const std::int16_t> samples) {
  // 32767 maps to 1.0 and -32768 to slightly below -1.0.
  return append(samples, [](std::int16_t s) { return static_cast<float>(s) / 32767.0f; });
}

WavWriter::Result WavWriter::write_samples_u16(std::span<const std::uint16_t> samples) {
  // Maps 0 to -1.0 and 65535 to 1.0; the middle value 32768 gives about 0.000015.
  return append(samples, [](std::uint16_t s) { return (static_cast<float>(s) / 65535.0f) * 2.0f - 1.0f; });
}

WavWriter::Result WavWriter::write_u32_at(std::uint64_t position, std::uint32_t value) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  std::size_t done = 0;
  while (done < 4) {
    // pwrite does not move the file position, so flush() goes on appending where it left off.
    const ssize_t n = ::pwrite(fd_, bytes + done, 4 - done, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_errno());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

WavWriter::Result WavWriter::update_wav_header() {
  // Flushed first, so the sizes never declare bytes that are not in the file.
  if (auto flushed = flush(); !flushed) return flushed;
  const auto [riff_size, data_size] = size_fields(samples_written_ * bytes_per_sample_);
  if (auto w = write_u32_at(riff_size_pos_, riff_size); !w) return w;
  if (auto w = write_u32_at(data_size_pos_, data_size); !w) return w;
  logger()->debug("Updated WAV headers: {} samples written ({:.2f} seconds)", samples_written_, duration_seconds());
  return {};
}

// Leaves the file open and the writer usable; the destructor runs it again, which rewrites the
// same sizes unless samples were added.
WavWriter::Result WavWriter::finalize() {
  if (auto patched = update_wav_header(); !patched) return patched;
  if (auto flushed = flush(); !flushed) return flushed;
  logger()->info("Finalized WAV file {}: {} samples, {:.2f} seconds", debug_quoted(path_.native()), samples_written_,
                 duration_seconds());
  return {};
}

}  // namespace voxquill_lib::audio
