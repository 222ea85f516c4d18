#include "audio/decode_to_engine_samples.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "audio/ffmpeg_converter.h"
#include "audio/sinc_resampler.h"
#include "audio/wav_reader.h"
#include "logging/log.h"

namespace voxquill_lib::audio {
namespace {

constexpr std::uint32_t kTargetRate = 16000;
constexpr std::size_t kChunk = 1024;
// How the in-process tier names itself in the log.
constexpr const char* kTag = "[Sinc Converter]";
constexpr const char* kName = "in-process sinc";

const std::shared_ptr<spdlog::logger>& logger() {
  static auto log = logging::get("voxquill_lib::transcription");
  return log;
}

std::string_view format_name(WavSampleFormat f) {
  return f == WavSampleFormat::Int ? "Int" : "Float";
}

DecodeError fail(std::string text) {
  return DecodeError::audio_read(std::move(text));
}

template <class Get>
void mix(std::size_t first, std::size_t channels, std::span<float> out, Get get) {
  const std::size_t n = out.size();
  if (channels == 1) {
    for (std::size_t f = 0; f < n; ++f) out[f] = get(first + f);
  } else if (channels == 2) {
    for (std::size_t f = 0; f < n; ++f) out[f] = (get(2 * (first + f)) + get(2 * (first + f) + 1)) * 0.5f;
  } else {
    const float count = static_cast<float>(channels);
    for (std::size_t f = 0; f < n; ++f) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < channels; ++c) sum += get((first + f) * channels + c);
      out[f] = sum / count;
    }
  }
}

// Output rounded from count * ratio (halves away from zero), saturated.
std::size_t expected_length(std::size_t count, double ratio) {
  const double exact = std::round(static_cast<double>(count) * ratio);
  if (exact >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(exact);
}

// Appends samples in 16-bit steps, as a 16-bit PCM file would hold them.
void append_pcm16_steps(std::span<const float> samples, std::vector<float>& out) {
  for (float x : samples) out.push_back(to_pcm16_step(x));
}

std::expected<void, DecodeError> check_readable(const WavReader& wav) {
  const WavSpec& spec = wav.spec();
  if (spec.format == WavSampleFormat::Float) {
    if (auto ok = wav.check_sample_width(32); !ok) {
      return std::unexpected(fail("Failed to read float samples: " + ok.error()));
    }
    return {};
  }
  if (spec.bits_per_sample != 16 && spec.bits_per_sample != 32) {
    return std::unexpected(fail(fmt::format("Unsupported bit depth: {} bits", spec.bits_per_sample)));
  }
  return {};
}

bool is_engine_format(const WavSpec& s) {
  return s.format == WavSampleFormat::Int && s.bits_per_sample == 16 && s.sample_rate == kTargetRate && s.channels == 1;
}

std::size_t engine_wav_bytes(std::size_t samples) {
  return 44 + 2 * samples;
}

void log_extraction_start(std::size_t bytes) {
  logger()->debug("[Extract Samples] parsing {} bytes of WAV data", bytes);
}
void log_extraction_spec(const WavSpec& spec) {
  logger()->debug("[Extract Samples] WAV spec: {} Hz, {} channels, {} bits, {} format", spec.sample_rate, spec.channels,
                  spec.bits_per_sample, format_name(spec.format));
}
void log_extraction_end(std::size_t samples) {
  logger()->debug("[Extract Samples] extracted {} samples successfully", samples);
  if (samples == 0) logger()->warn("[Extract Samples] no samples extracted from audio");
}

// Reads every sample of a 16-bit WAV; its format was logged by the caller.
std::expected<std::vector<float>, DecodeError> read_pcm16(const WavReader& wav) {
  if (auto ok = wav.check_sample_width(16); !ok) {
    logger()->error("[Extract Samples] failed to read samples: {}", ok.error());
    return std::unexpected(fail("Failed to read samples: " + ok.error()));
  }
  std::vector<float> samples(wav.sample_count());
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = pcm16_to_float(wav.i16_at(i));
  log_extraction_end(samples.size());
  return samples;
}

}  // namespace

void downmix_to_mono(const WavReader& wav, std::size_t first_frame, std::span<float> out) {
  const WavSpec& spec = wav.spec();
  if (spec.format == WavSampleFormat::Float) {
    mix(first_frame, spec.channels, out, [&](std::size_t i) { return wav.f32_at(i); });
  } else if (spec.bits_per_sample == 16) {
    mix(first_frame, spec.channels, out, [&](std::size_t i) { return static_cast<float>(wav.i16_at(i)) / 32768.0f; });
  } else {
    mix(first_frame, spec.channels, out,
        [&](std::size_t i) { return static_cast<float>(wav.i32_at(i)) / 2147483648.0f; });
  }
}

namespace {

// A long take is resampled in parts side by side: each part starts at a chunk boundary from the
// input just before it, so the parts joined are sample for sample the one pass. A part is kept
// long enough that starting a thread for it is a small part of its cost.
constexpr std::size_t kMinChunksPerPart = 64;
constexpr std::size_t kMaxParts = 4;

// How many parts a resampling of `chunks` chunks is split into: no more than the cores this
// process may run on.
std::size_t resample_parts(std::size_t chunks) {
  std::size_t cores = 1;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<std::size_t>(CPU_COUNT(&set));
  return std::max<std::size_t>(1, std::min({kMaxParts, cores, chunks / kMinChunksPerPart}));
}

// Resamples chunks [first, last) of the mono mix with its own copy of `resampler` and writes
// their 16-bit steps at their places in `out` (whose length is the cut); the last chunk of the
// input is padded with silence.
std::expected<void, std::string> resample_part(const WavReader& wav, SincResampler resampler, std::size_t first,
                                               std::size_t last, std::size_t frames, std::span<float> out) {
  std::vector<float> chunk(kChunk);
  if (first > 0) {
    const std::size_t start = first * kChunk;
    std::vector<float> history(SincResampler::kSincLength);
    downmix_to_mono(wav, start - history.size(), history);
    if (auto r = resampler.resume_at(start, history); !r) return r;
  }
  std::vector<float> produced;
  produced.reserve(kChunk * 8 + 1);
  std::size_t at = resampler.outputs_before(first * kChunk);
  for (std::size_t c = first; c < last; ++c) {
    const std::size_t pos = c * kChunk;
    const std::size_t n = std::min(kChunk, frames - pos);
    downmix_to_mono(wav, pos, std::span<float>(chunk.data(), n));
    std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(n), chunk.end(), 0.0f);
    produced.clear();
    if (auto r = resampler.process(chunk, produced); !r) return r;
    for (float y : produced) {
      if (at >= out.size()) return {};
      out[at++] = to_pcm16_step(y);
    }
  }
  return {};
}

// Tier 2 on a header parsed by the caller (`wav` holds the parse error when it failed).
// The samples are streamed through in 1024-frame pieces (mixed, resampled, brought to 16-bit
// steps and appended), so the only large buffer is the result itself. That is what makes long
// recordings cheap: fresh memory, not arithmetic, dominates a whole-file pass.
std::expected<std::vector<float>, DecodeError> in_process(const std::expected<WavReader, std::string>& wav,
                                                          std::size_t input_bytes) {
  const auto& log = logger();
  log->debug("{} starting conversion of {} bytes", kTag, input_bytes);
  if (!wav) {
    log->error("{} failed to parse WAV file: {}", kTag, wav.error());
    return std::unexpected(fail("Failed to parse WAV file: " + wav.error()));
  }
  const WavSpec& spec = wav->spec();
  log->debug("{} input format: {} Hz, {} channels, {} bits, {} format", kTag, spec.sample_rate, spec.channels,
             spec.bits_per_sample, format_name(spec.format));
  if (auto ok = check_readable(*wav); !ok) return std::unexpected(ok.error());

  const std::size_t count = wav->sample_count();
  const std::size_t frames = count / spec.channels;  // an incomplete last frame is dropped
  log->debug("{} read {} samples", kTag, count);
  if (spec.channels == 1) {
    log->debug("{} audio is already mono", kTag);
  } else if (spec.channels == 2) {
    log->debug("{} converting stereo to mono by averaging channels", kTag);
  } else {
    log->debug("{} converting {} channels to mono by averaging", kTag, spec.channels);
  }
  log->debug("{} mono samples: {}", kTag, frames);

  // A rate of 0 has no ratio: 16000 / 0 is infinite and an empty file's expected length would be
  // 0 × ∞, a NaN that no count can hold.
  if (spec.sample_rate == 0) return std::unexpected(fail("Sample rate 0 Hz is too low (minimum 2000 Hz)"));
  const bool resample = spec.sample_rate != kTargetRate;
  const double ratio = static_cast<double>(kTargetRate) / static_cast<double>(spec.sample_rate);
  const std::size_t expected = resample ? expected_length(frames, ratio) : frames;
  if (resample) {
    log->debug("{} resampling from {} Hz to 16000 Hz", kTag, spec.sample_rate);
    log->debug("{} expected output length: {} samples", kTag, expected);
    if (ratio > 8.0) {
      return std::unexpected(fail(fmt::format("Sample rate {} Hz is too low (minimum 2000 Hz)", spec.sample_rate)));
    }
  }

  std::vector<float> out;
  out.reserve(expected);
  std::vector<float> chunk(kChunk);
  if (!resample) {
    log->debug("{} audio is already at 16kHz, skipping resampling", kTag);
    for (std::size_t pos = 0; pos < frames; pos += kChunk) {
      std::span<float> piece(chunk.data(), std::min(kChunk, frames - pos));
      downmix_to_mono(*wav, pos, piece);
      append_pcm16_steps(piece, out);
    }
  } else {
    auto resampler = SincResampler::create(spec.sample_rate, kTargetRate, kChunk);
    if (!resampler) {
      log->error("{} failed to create resampler: {}", kTag, resampler.error());
      return std::unexpected(fail("Failed to create resampler: " + resampler.error()));
    }
    log->debug("{} processing in chunks of {} samples", kTag, kChunk);
    const std::size_t chunks = (frames + kChunk - 1) / kChunk;
    // Output is cut to the expected length; the delay is not compensated.
    out.resize(std::min<std::uint64_t>(expected, resampler->outputs_before(chunks * kChunk)));
    const std::size_t parts = resample_parts(chunks);
    std::vector<std::string> errors(parts);
    auto run_part = [&](std::size_t k) {
      if (auto r = resample_part(*wav, *resampler, chunks * k / parts, chunks * (k + 1) / parts, frames, out); !r) {
        errors[k] = std::move(r.error());
      }
    };
    {
      std::vector<std::jthread> helpers;
      helpers.reserve(parts - 1);
      for (std::size_t k = 1; k < parts; ++k) {
        // Without a thread to spare, the part runs here.
        try {
          helpers.emplace_back(run_part, k);
        } catch (const std::system_error&) {
          run_part(k);
        }
      }
      run_part(0);
    }
    for (const auto& error : errors) {
      if (error.empty()) continue;
      log->error("{} resampling failed: {}", kTag, error);
      return std::unexpected(fail("Resampling failed: " + error));
    }
    log->debug("{} resampling complete: {} samples -> {} samples (expected: {})", kTag, frames, out.size(), expected);
  }
  log->debug("{} converting {} f32 samples to 16-bit PCM", kTag, out.size());
  log->debug("{} converted to {} PCM samples", kTag, out.size());
  log->debug("{} successfully converted audio: {} bytes output", kTag, engine_wav_bytes(out.size()));
  return out;
}

}  // namespace

std::expected<std::vector<float>, DecodeError> convert_wav_in_process(std::span<const std::uint8_t> bytes) {
  return in_process(WavReader::parse(bytes), bytes.size());
}

std::expected<std::vector<float>, DecodeError> extract_samples_from_wav(std::span<const std::uint8_t> bytes) {
  log_extraction_start(bytes.size());
  auto wav = WavReader::parse(bytes);
  if (!wav) {
    logger()->error("[Extract Samples] failed to parse WAV: {}", wav.error());
    return std::unexpected(fail("Failed to parse WAV: " + wav.error()));
  }
  log_extraction_spec(wav->spec());
  return read_pcm16(*wav);
}

std::expected<EngineSamples, DecodeError> decode_to_engine_samples(std::span<const std::uint8_t> audio) {
  const auto& log = logger();
  log->debug("[Audio Conversion] starting 3-tier conversion strategy for {} bytes", audio.size());

  // The one parse of the input serves tiers 1 and 2.
  const auto wav = WavReader::parse(audio);
  if (wav && is_engine_format(wav->spec())) {
    log->debug("[Audio Conversion] tier 1: audio is already in correct format (16kHz mono 16-bit PCM)");
    log_extraction_start(audio.size());
    log_extraction_spec(wav->spec());
    auto samples = read_pcm16(*wav);
    if (!samples) return std::unexpected(samples.error());
    return EngineSamples{std::move(*samples), audio.size()};
  }
  log->debug("[Audio Conversion] tier 1: audio needs conversion, trying tier 2 ({})", kName);

  auto converted = in_process(wav, audio.size());
  if (converted) {
    log->debug("[Audio Conversion] tier 2: {} conversion succeeded", kName);
    const std::size_t wav_bytes = engine_wav_bytes(converted->size());
    log_extraction_start(wav_bytes);
    log_extraction_spec(WavSpec{1, kTargetRate, 16, WavSampleFormat::Int});
    log_extraction_end(converted->size());
    return EngineSamples{std::move(*converted), wav_bytes};
  }
  log->warn("[Audio Conversion] tier 2: {} audio conversion failed ({}), falling back to tier 3 (FFmpeg)", kName,
            converted.error().display());

  auto from_ffmpeg = convert_with_ffmpeg(audio);
  if (!from_ffmpeg) return std::unexpected(from_ffmpeg.error());
  auto samples = extract_samples_from_wav(*from_ffmpeg);
  if (!samples) return std::unexpected(samples.error());
  return EngineSamples{std::move(*samples), from_ffmpeg->size()};
}

}  // namespace voxquill_lib::audio
