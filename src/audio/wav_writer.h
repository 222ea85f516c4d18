#pragma once
// The crash-tolerant writer of a recording session's file: 32-bit float WAV whose 44-byte header
// is complete on disk from creation on. Its two size fields hold 0xFFFFFFFF ("to the end of the
// file") until the first patch, are patched at most once a second while samples arrive (on a
// monotonic clock) and again at every finalisation, so a writer that dies abruptly leaves a
// well-formed file declaring everything up to its last patch.
//
//   auto writer = WavWriter::create(path, 16000, 1);
//   if (!writer) ...writer.error().message()...
//   writer->write_samples_f32(buffer);   // per input buffer
//   writer->finalize();                  // exact sizes; the writer stays usable
//
// Not thread-safe: the session guards it with a mutex shared with the audio callback.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>
#include <utility>

namespace voxquill_lib::audio {

class WavWriter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Result = std::expected<void, std::error_code>;

  static constexpr std::uint32_t kPlaceholder = 0xFFFFFFFF;
  static constexpr std::uint64_t kHeaderBytes = 44;
  static constexpr std::size_t kBufferBytes = 8192;

  // Creates (or truncates) the file and writes the header. `clock` defaults to steady_clock.
  static std::expected<WavWriter, std::error_code> create(std::filesystem::path path, std::uint32_t sample_rate,
                                                          std::uint16_t channels, Clock clock = {});

  WavWriter(WavWriter&& other) noexcept;
  WavWriter& operator=(WavWriter&&) = delete;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  // Finalizes (an error is logged), then closes the file.
  ~WavWriter();

  // Append one buffer of interleaved samples. A failed write leaves no part of the buffer in the
  // file nor in the count, so later buffers stay frame-aligned.
  Result write_samples_f32(std::span<const float> samples);
  Result write_samples_i16(std::span<const std::int16_t> samples);
  Result write_samples_u16(std::span<const std::uint16_t> samples);

  // Writes the counted size into both size fields; on failure the time point stays, so the next
  // buffer tries again.
  Result update_wav_header();
  // Patches the header and flushes; the writer stays open and usable.
  Result finalize();

  std::uint64_t samples_written() const { return samples_written_; }
  std::uint32_t sample_rate() const { return sample_rate_; }
  std::uint16_t channels() const { return channels_; }
  const std::filesystem::path& path() const { return path_; }
  // samples_written / (channels × sample_rate), in 32-bit floats.
  float duration_seconds() const;

  // The (RIFF size, data size) fields for `data_bytes` of samples: saturated at 0xFFFFFFFF, which
  // readers take as "to the end of the file", instead of wrapping past 4 GiB.
  static std::pair<std::uint32_t, std::uint32_t> size_fields(std::uint64_t data_bytes);

 private:
  WavWriter(std::filesystem::path path, int fd, std::uint32_t sample_rate, std::uint16_t channels, Clock clock);

  template <class T, class Convert>
  Result append(std::span<const T> samples, Convert convert);
  Result put(const void* bytes, std::size_t size);  // into the buffer, flushing when full
  Result flush();                                   // the buffer to the file
  Result write_u32_at(std::uint64_t position, std::uint32_t value);
  void discard_uncounted();  // after a failed append: back to the last counted sample
  Result header_and_flush();

  std::filesystem::path path_;
  int fd_ = -1;
  Clock clock_;
  std::chrono::steady_clock::time_point last_header_update_;
  std::uint64_t riff_size_pos_ = 4;
  std::uint64_t data_size_pos_ = 40;
  std::uint64_t data_start_ = kHeaderBytes;
  std::uint64_t samples_written_ = 0;
  std::uint64_t file_end_ = 0;  // bytes the file holds (everything flushed so far)
  std::uint32_t sample_rate_ = 0;
  std::uint16_t channels_ = 0;
  std::uint16_t bits_per_sample_ = 32;
  std::uint16_t bytes_per_sample_ = 4;
  std::array<std::uint8_t, kBufferBytes> buffer_{};
  std::size_t buffered_ = 0;
};

}  // namespace voxquill_lib::audio
