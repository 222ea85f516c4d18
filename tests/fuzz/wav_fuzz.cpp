// Any bytes through the WAV reader, the in-process conversion (mix, resample, 16-bit steps) and
// the 16-bit sample extraction. The ffmpeg tier is left out: it hands the bytes to another program.
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/decode_to_engine_samples.h"
#include "audio/wav_reader.h"

namespace va = voxquill_lib::audio;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto wav = va::WavReader::parse(bytes)) {
    // The sample data must lie inside the input, whatever the header claims.
    const auto samples = wav->data();
    if (samples.size() > 0 && (samples.data() < data || samples.data() + samples.size() > data + size))
      __builtin_trap();
    if (wav->spec().channels == 0 || wav->bytes_per_sample() == 0) __builtin_trap();
  }
  if (auto converted = va::convert_wav_in_process(bytes)) {
    // Engine samples are 16-bit values / 32768, the clamp keeping them inside (-1, 1).
    for (float x : *converted)
      if (!(x > -1.0f && x < 1.0f)) __builtin_trap();
  }
  (void)va::extract_samples_from_wav(bytes);
  return 0;
}
