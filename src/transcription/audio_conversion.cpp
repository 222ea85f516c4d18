#include "transcription/audio_conversion.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "voxquill/log.h"
#include "transcription/ffmpeg_converter.h"
#include "transcription/sinc_resampler.h"
#include "transcription/wav_memory_writer.h"
#include "transcription/wav_reader.h"

namespace voxquill_lib::transcription {
namespace {

constexpr std::uint32_t kTargetRate = 16000;
constexpr std::size_t kChunk = 1024;
// How the in-process tier names itself in the log.
constexpr const char* kTag = "[Sinc Converter]";
constexpr const char* kName = "in-process sinc";

const std::shared_ptr<spdlog::logger>& logger() {
  static auto log = voxquill::log::get("voxquill_lib::transcription");
  return log;
}

std::string_view format_name(WavSampleFormat f) { return f == WavSampleFormat::Int ? "Int" : "Float"; }

TranscriptionError fail(std::string text) { return TranscriptionError::audio_read(std::move(text)); }

// One mono sample per complete frame of `channels` samples read through `get`.
template <class Get>
std::vector<float> mix(std::size_t count, std::size_t channels, Get get) {
  std::vector<float> mono;
  if (channels == 1) {
    mono.resize(count);
    for (std::size_t i = 0; i < count; ++i) mono[i] = get(i);
  } else if (channels == 2) {
    const std::size_t frames = count / 2;
    mono.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) mono[f] = (get(2 * f) + get(2 * f + 1)) * 0.5f;
  } else {
    const std::size_t frames = count / channels;
    const float n = static_cast<float>(channels);
    mono.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < channels; ++c) sum += get(f * channels + c);
      mono[f] = sum / n;
    }
  }
  return mono;
}

std::expected<std::vector<float>, TranscriptionError> resample_to_16k(std::vector<float> mono, std::uint32_t rate) {
  const auto& log = logger();
  log->debug("{} resampling from {} Hz to 16000 Hz", kTag, rate);
  const double ratio = static_cast<double>(kTargetRate) / static_cast<double>(rate);
  const double exact = std::round(static_cast<double>(mono.size()) * ratio);
  const std::size_t expected = exact >= static_cast<double>(std::numeric_limits<std::size_t>::max())
                                   ? std::numeric_limits<std::size_t>::max()
                                   : static_cast<std::size_t>(exact);
  log->debug("{} expected output length: {} samples", kTag, expected);
  if (ratio > 8.0) return std::unexpected(fail(fmt::format("Sample rate {} Hz is too low (minimum 2000 Hz)", rate)));

  auto resampler = SincResampler::create(rate, kTargetRate, kChunk);
  if (!resampler) {
    log->error("{} failed to create resampler: {}", kTag, resampler.error());
    return std::unexpected(fail("Failed to create resampler: " + resampler.error()));
  }
  log->debug("{} processing in chunks of {} samples", kTag, kChunk);

  std::vector<float> out;
  out.reserve(expected);
  std::vector<float> padded(kChunk, 0.0f);
  for (std::size_t pos = 0; pos < mono.size(); pos += kChunk) {
    std::span<const float> chunk;
    if (mono.size() - pos >= kChunk) {
      chunk = std::span<const float>(mono.data() + pos, kChunk);
    } else {
      std::copy(mono.begin() + static_cast<std::ptrdiff_t>(pos), mono.end(), padded.begin());
      chunk = padded;
    }
    if (auto r = resampler->process(chunk, out); !r) {
      log->error("{} resampling failed at position {}: {}", kTag, pos, r.error());
      return std::unexpected(fail("Resampling failed: " + r.error()));
    }
  }
  if (out.size() > expected) out.resize(expected);
  log->debug("{} resampling complete: {} samples -> {} samples (expected: {})", kTag, mono.size(), out.size(),
             expected);
  return out;
}

}  // namespace

std::expected<std::vector<float>, TranscriptionError> downmix_to_mono(const WavReader& wav) {
  const WavSpec& spec = wav.spec();
  const std::size_t count = wav.sample_count();
  const std::size_t channels = spec.channels;
  if (spec.format == WavSampleFormat::Float) {
    if (auto ok = wav.check_sample_width(32); !ok) return std::unexpected(fail("Failed to read float samples: " + ok.error()));
    return mix(count, channels, [&](std::size_t i) { return wav.f32_at(i); });
  }
  switch (spec.bits_per_sample) {
    case 16:
      return mix(count, channels, [&](std::size_t i) { return static_cast<float>(wav.i16_at(i)) / 32768.0f; });
    case 32:
      return mix(count, channels,
                 [&](std::size_t i) { return static_cast<float>(wav.i32_at(i)) / 2147483648.0f; });
    default:
      return std::unexpected(fail(fmt::format("Unsupported bit depth: {} bits", spec.bits_per_sample)));
  }
}

std::expected<std::vector<std::uint8_t>, TranscriptionError> convert_wav_in_process(
    std::span<const std::uint8_t> bytes) {
  const auto& log = logger();
  log->debug("{} starting conversion of {} bytes", kTag, bytes.size());
  auto wav = WavReader::parse(bytes);
  if (!wav) {
    log->error("{} failed to parse WAV file: {}", kTag, wav.error());
    return std::unexpected(fail("Failed to parse WAV file: " + wav.error()));
  }
  const WavSpec& spec = wav->spec();
  log->debug("{} input format: {} Hz, {} channels, {} bits, {} format", kTag, spec.sample_rate, spec.channels,
             spec.bits_per_sample, format_name(spec.format));

  auto mono = downmix_to_mono(*wav);
  if (!mono) return std::unexpected(mono.error());
  log->debug("{} read {} samples", kTag, wav->sample_count());
  if (spec.channels == 1) {
    log->debug("{} audio is already mono", kTag);
  } else if (spec.channels == 2) {
    log->debug("{} converting stereo to mono by averaging channels", kTag);
  } else {
    log->debug("{} converting {} channels to mono by averaging", kTag, spec.channels);
  }
  log->debug("{} mono samples: {}", kTag, mono->size());

  std::vector<float> samples;
  if (spec.sample_rate == kTargetRate) {
    log->debug("{} audio is already at 16kHz, skipping resampling", kTag);
    samples = std::move(*mono);
  } else {
    auto resampled = resample_to_16k(std::move(*mono), spec.sample_rate);
    if (!resampled) return std::unexpected(resampled.error());
    samples = std::move(*resampled);
  }

  log->debug("{} converting {} f32 samples to 16-bit PCM", kTag, samples.size());
  std::vector<std::int16_t> pcm(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) pcm[i] = float_to_pcm16(samples[i]);
  log->debug("{} converted to {} PCM samples", kTag, pcm.size());

  auto writer = WavMemoryWriter::create(kTargetRate, 1, pcm.size());
  if (!writer) return std::unexpected(fail("Failed to create WAV writer: " + writer.error()));
  if (auto w = writer->write(pcm); !w) return std::unexpected(fail("Failed to write sample: " + w.error()));
  auto out = std::move(*writer).finish();
  if (!out) {
    log->error("{} failed to finalize WAV: {}", kTag, out.error());
    return std::unexpected(fail("Failed to finalize WAV: " + out.error()));
  }
  log->debug("{} successfully converted audio: {} bytes output", kTag, out->size());
  return std::move(*out);
}

std::expected<std::vector<std::uint8_t>, TranscriptionError> convert_audio_for_whisper(
    std::vector<std::uint8_t> audio) {
  const auto& log = logger();
  log->debug("[Audio Conversion] starting 3-tier conversion strategy for {} bytes", audio.size());

  if (auto wav = WavReader::parse(audio); wav) {
    const WavSpec& s = wav->spec();
    if (s.format == WavSampleFormat::Int && s.bits_per_sample == 16 && s.sample_rate == kTargetRate &&
        s.channels == 1) {
      log->debug("[Audio Conversion] tier 1: audio is already in correct format (16kHz mono 16-bit PCM)");
      return audio;
    }
  }
  log->debug("[Audio Conversion] tier 1: audio needs conversion, trying tier 2 ({})", kName);

  auto converted = convert_wav_in_process(audio);
  if (converted) {
    log->debug("[Audio Conversion] tier 2: {} conversion succeeded", kName);
    return std::move(*converted);
  }
  log->warn("[Audio Conversion] tier 2: {} audio conversion failed ({}), falling back to tier 3 (FFmpeg)", kName,
            converted.error().display());
  return convert_with_ffmpeg(audio);
}

std::expected<std::vector<float>, TranscriptionError> extract_samples_from_wav(std::span<const std::uint8_t> bytes) {
  const auto& log = logger();
  log->debug("[Extract Samples] parsing {} bytes of WAV data", bytes.size());
  auto wav = WavReader::parse(bytes);
  if (!wav) {
    log->error("[Extract Samples] failed to parse WAV: {}", wav.error());
    return std::unexpected(fail("Failed to parse WAV: " + wav.error()));
  }
  const WavSpec& spec = wav->spec();
  log->debug("[Extract Samples] WAV spec: {} Hz, {} channels, {} bits, {} format", spec.sample_rate, spec.channels,
             spec.bits_per_sample, format_name(spec.format));
  if (auto ok = wav->check_sample_width(16); !ok) {
    log->error("[Extract Samples] failed to read samples: {}", ok.error());
    return std::unexpected(fail("Failed to read samples: " + ok.error()));
  }
  std::vector<float> samples(wav->sample_count());
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(wav->i16_at(i)) / 32768.0f;
  log->debug("[Extract Samples] extracted {} samples successfully", samples.size());
  if (samples.empty()) log->warn("[Extract Samples] no samples extracted from audio");
  return samples;
}

}  // namespace voxquill_lib::transcription
