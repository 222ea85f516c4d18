#pragma once
// Builds a 16-bit PCM WAV file in memory: the canonical 44-byte header followed by the samples.
// The header is written at creation with zero sizes and completed by finish(), so the sizes are
// always exact.
//
//   auto writer = WavMemoryWriter::create(16000, 1);
//   writer->write(samples);
//   auto bytes = std::move(*writer).finish();
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace voxquill_lib::audio {

class WavMemoryWriter {
 public:
  static std::expected<WavMemoryWriter, std::string> create(std::uint32_t sample_rate, std::uint16_t channels,
                                                            std::size_t reserve_samples = 0);

  // Appends samples (interleaved when there are several channels).
  std::expected<void, std::string> write(std::span<const std::int16_t> samples);
  // Fills in the size fields and hands over the file. Fails when the data outgrows what the
  // 32-bit RIFF size fields can describe.
  std::expected<std::vector<std::uint8_t>, std::string> finish() &&;

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace voxquill_lib::audio
