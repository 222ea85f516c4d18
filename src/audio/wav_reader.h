#pragma once
// Reads a WAV file held in memory: the RIFF chunk walk, the "fmt " chunk (PCM, IEEE float and
// WAVE_FORMAT_EXTENSIBLE with either sub-format) and the location of the "data" chunk. Sizes
// that are placeholders (0xFFFFFFFF from a writer that never finished) or that run past the end
// of the buffer are clamped to the bytes present, so an unfinished recording still reads.
//
//   auto wav = WavReader::parse(bytes);
//   if (!wav) return error(wav.error());
//   if (auto ok = wav->check_sample_width(16); !ok) ...
//   for (std::size_t i = 0; i < wav->sample_count(); ++i) use(wav->i16_at(i));
//
// The reader borrows the bytes; they must outlive it.
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>

namespace voxquill_lib::audio {

enum class WavSampleFormat { Int, Float };

struct WavSpec {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;  // the container width
  WavSampleFormat format = WavSampleFormat::Int;
};

class WavReader {
 public:
  // Parses everything up to the start of the sample data. The error is a short text.
  static std::expected<WavReader, std::string> parse(std::span<const std::uint8_t> bytes);

  const WavSpec& spec() const { return spec_; }
  // The sample data that is actually present.
  std::span<const std::uint8_t> data() const { return data_; }
  // Whole interleaved samples present in the data chunk; a trailing partial sample is ignored.
  std::size_t sample_count() const { return data_.size() / bytes_per_sample(); }
  std::size_t bytes_per_sample() const { return (spec_.bits_per_sample + 7u) / 8u; }

  // Succeeds when every sample is `bits` wide, so the typed accessors below may be used.
  std::expected<void, std::string> check_sample_width(unsigned bits) const;

  std::int16_t i16_at(std::size_t i) const { return load<std::int16_t>(i); }
  std::int32_t i32_at(std::size_t i) const { return load<std::int32_t>(i); }
  float f32_at(std::size_t i) const { return load<float>(i); }

 private:
  template <class T>
  T load(std::size_t i) const {
    // WAV is little-endian, as is every machine this builds for.
    T v;
    std::memcpy(&v, data_.data() + i * sizeof(T), sizeof(T));
    return v;
  }

  WavSpec spec_;
  std::span<const std::uint8_t> data_;
};

}  // namespace voxquill_lib::audio
