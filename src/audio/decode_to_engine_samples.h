#pragma once
// Turns any audio file into what the speech engines take: 16 kHz mono float samples.
//
// The bytes are parsed once, then one of three tiers gives the samples:
//   1. a file that already is 16 kHz mono 16-bit PCM WAV is read as it is;
//   2. in process: any PCM/float WAV is mixed to mono, resampled and brought to 16-bit steps;
//   3. ffmpeg: everything else (compressed audio, 8/24-bit WAV, rates below 2000 Hz) is
//      converted to a 16 kHz mono 16-bit WAV and that is read.
// Every tier answers the same sample form: a 16-bit value s as s / 32768. The engines were tuned
// on that form, so the in-process tier keeps the 16-bit step even though it never writes a file.
//
//   auto decoded = decode_to_engine_samples(bytes);
//   if (!decoded) return std::unexpected(decoded.error());
//   engine.transcribe(std::move(decoded->samples));
//
// A plain synchronous call without shared state.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "audio/decode_error.h"

namespace voxquill_lib::audio {

class WavReader;

struct EngineSamples {
  std::vector<float> samples;
  // Size of the 16 kHz mono 16-bit WAV file these samples stand for (the input itself in tier 1,
  // ffmpeg's output in tier 3, the canonical 44-byte header plus two bytes a sample in tier 2).
  std::size_t wav_bytes = 0;
};

// The bytes are only read, where the caller holds them: a long take is never copied.
std::expected<EngineSamples, DecodeError> decode_to_engine_samples(std::span<const std::uint8_t> audio);

// Tier 2 on its own: WAV bytes in, 16 kHz mono samples in 16-bit steps out.
std::expected<std::vector<float>, DecodeError> convert_wav_in_process(std::span<const std::uint8_t> wav);

// Reads a 16-bit PCM WAV (what ffmpeg writes for tier 3) as s / 32768, channels left interleaved.
std::expected<std::vector<float>, DecodeError> extract_samples_from_wav(std::span<const std::uint8_t> wav);

// Averages frames first_frame … first_frame + out.size() - 1 of a readable WAV into one mono
// sample each ((left + right) * 0.5 for stereo, the sum over n channels / n otherwise). Integer
// samples are scaled to floats first; float samples are taken as they are. The caller keeps the
// range within the WAV's complete frames.
void downmix_to_mono(const WavReader& wav, std::size_t first_frame, std::span<float> out);

// -1 … 1 to 16-bit: clamped, NaN taken as -1, scaled by 32767 and truncated toward zero.
inline std::int16_t float_to_pcm16(float x) {
  const float c = x > 1.0f ? 1.0f : (x >= -1.0f ? x : -1.0f);
  return static_cast<std::int16_t>(c * 32767.0f);
}

// A 16-bit sample as the engines take it.
inline float pcm16_to_float(std::int16_t s) {
  return static_cast<float>(s) / 32768.0f;
}

// The round trip through 16-bit PCM in one step, as every tier's samples have made it.
inline float to_pcm16_step(float x) {
  return pcm16_to_float(float_to_pcm16(x));
}

}  // namespace voxquill_lib::audio
