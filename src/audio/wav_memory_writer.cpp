/*
 * Assembles a WAV file in one growing byte vector. create() lays down the header with both sizes
 * zero, write() appends sample bytes behind it, and finish() computes the sizes from the vector's
 * length and moves it out. Until finish() has run, the header declares no samples; afterwards the
 * writer has given up its buffer.
 */
#include "audio/wav_memory_writer.h"

#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace voxquill_lib::audio {
namespace {

constexpr std::size_t kHeaderSize = 44;

void put_u16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* at, std::uint32_t v) {
  // Low byte first, whatever the host's order: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::expected<WavMemoryWriter, std::string> WavMemoryWriter::create(std::uint32_t sample_rate, std::uint16_t channels,
                                                                    std::size_t reserve_samples) {
  if (channels == 0) return std::unexpected(std::string("a WAV file needs at least one channel"));
  // Computed in 64 bits so the range check sees the true product: 48000 Hz with 2 channels gives
  // 192000.
  std::uint64_t byte_rate = std::uint64_t{sample_rate} * channels * 2;
  if (byte_rate > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(
        fmt::format("byte rate of {} Hz x {} channels does not fit a WAV header", sample_rate, channels));
  }
  WavMemoryWriter w;
  w.bytes_.reserve(kHeaderSize + reserve_samples * 2);
  w.bytes_.resize(kHeaderSize);
  std::uint8_t* h = w.bytes_.data();
  std::memcpy(h, "RIFF", 4);
  put_u32(h + 4, 0);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);  // PCM
  put_u16(h + 22, channels);
  put_u32(h + 24, sample_rate);
  put_u32(h + 28, static_cast<std::uint32_t>(byte_rate));
  put_u16(h + 32, static_cast<std::uint16_t>(channels * 2));
  put_u16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, 0);
  return w;
}

std::expected<void, std::string> WavMemoryWriter::write(std::span<const std::int16_t> samples) {
  // Little-endian host: the samples are already in file order.
  const auto* raw = reinterpret_cast<const std::uint8_t*>(samples.data());
  bytes_.insert(bytes_.end(), raw, raw + samples.size() * 2);
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> WavMemoryWriter::finish() && {
  std::size_t data_size = bytes_.size() - kHeaderSize;
  // The RIFF size is the larger of the two by 36, so checking it covers both. Three samples make
  // 50 bytes: RIFF size 42, data size 6.
  if (bytes_.size() - 8 > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(fmt::format("{} bytes of samples do not fit a WAV file", data_size));
  }
  put_u32(bytes_.data() + 4, static_cast<std::uint32_t>(bytes_.size() - 8));
  put_u32(bytes_.data() + 40, static_cast<std::uint32_t>(data_size));
  return std::move(bytes_);
}

}  // namespace voxquill_lib::audio
