#pragma once
// Turns any audio file into what the speech engines take: 16 kHz mono samples.
//
// convert_audio_for_whisper tries three tiers in order:
//   1. pass-through: a file that already is 16 kHz mono 16-bit PCM WAV comes back untouched;
//   2. in process: any PCM/float WAV is mixed to mono, resampled and written as 16-bit PCM;
//   3. ffmpeg: everything else (compressed audio, 8/24-bit WAV, rates below 2000 Hz).
// extract_samples_from_wav then reads the 16-bit samples as floats in [-1, 1).
//
//   auto wav = convert_audio_for_whisper(std::move(bytes));
//   if (!wav) return std::unexpected(wav.error());
//   auto samples = extract_samples_from_wav(*wav);
//
// Both are plain synchronous calls without shared state.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "transcription/error.h"

namespace voxquill_lib::transcription {

class WavReader;

std::expected<std::vector<std::uint8_t>, TranscriptionError> convert_audio_for_whisper(
    std::vector<std::uint8_t> audio);

std::expected<std::vector<float>, TranscriptionError> extract_samples_from_wav(std::span<const std::uint8_t> wav);

// Tier 2 on its own: WAV bytes in, 16 kHz mono 16-bit PCM WAV bytes out.
std::expected<std::vector<std::uint8_t>, TranscriptionError> convert_wav_in_process(
    std::span<const std::uint8_t> wav);

// Fails unless the in-process tier can read the WAV's samples (16/32-bit integer, 32-bit float),
// with the tier's message for the declared format.
std::expected<void, TranscriptionError> check_readable(const WavReader& wav);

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

}  // namespace voxquill_lib::transcription
