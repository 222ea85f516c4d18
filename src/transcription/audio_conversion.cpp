/*
 * Turns WAV bytes into 16 kHz mono 16-bit PCM and reads such PCM back as floats.
 * convert_audio_for_whisper returns input that already matches, otherwise runs
 * convert_wav_in_process and, on any error from it, hands the same bytes to ffmpeg. The in-process
 * pass parses the header, then pulls 1024-frame pieces through downmix_to_mono, the resampler if
 * the rate differs, and PcmSink into a WavMemoryWriter. check_readable has to succeed before
 * downmix_to_mono runs, because the latter picks its sample reader from the format without testing
 * it again.
 */
#include "transcription/audio_conversion.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "logging/log.h"
#include "transcription/ffmpeg_converter.h"
#include "transcription/sinc_resampler.h"
#include "transcription/wav_memory_writer.h"
#include "transcription/wav_reader.h"

namespace voxquill_lib::transcription {
namespace {

constexpr std::uint32_t kTargetRate = 16000;
// Frames per piece, and also the chunk size the resampler is created with, so both loops and the
// padding depend on it.
constexpr std::size_t kChunk = 1024;
// How the in-process tier names itself in the log.
constexpr const char* kTag = "[Sinc Converter]";
constexpr const char* kName = "in-process sinc";

// The static is initialised on the first call and shared by later ones; the language makes that
// initialisation thread-safe.
const std::shared_ptr<spdlog::logger>& logger() {
  static auto log = voxquill::log::get("voxquill_lib::transcription");
  return log;
}

std::string_view format_name(WavSampleFormat f) { return f == WavSampleFormat::Int ? "Int" : "Float"; }

TranscriptionError fail(std::string text) { return TranscriptionError::audio_read(std::move(text)); }

// Fills `out` with mono frames starting at frame `first`. get(i) answers interleaved sample i as a
// float, and channel c of frame f is sample f * channels + c, so stereo frame 10 averages samples
// 20 and 21.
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
  // 1000 frames at 48000 Hz give 333.33, so 333. The range test has to come before the cast,
  // because converting a double that does not fit into size_t is undefined.
  const double exact = std::round(static_cast<double>(count) * ratio);
  if (exact >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(exact);
}

// Converts floats to 16-bit PCM and appends them to the file being built.
class PcmSink {
 public:
  explicit PcmSink(WavMemoryWriter& writer) : writer_(writer) {}
  std::expected<void, std::string> write(std::span<const float> samples) {
    // pcm_ is a member so that its capacity is reused from piece to piece instead of being
    // allocated again.
    pcm_.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) pcm_[i] = float_to_pcm16(samples[i]);
    // Counted before the writer answers, so after a failed write the total includes the failed
    // piece; the conversion returns at once in that case.
    written_ += samples.size();
    return writer_.write(pcm_);
  }
  std::size_t written() const { return written_; }

 private:
  WavMemoryWriter& writer_;
  std::vector<std::int16_t> pcm_;
  std::size_t written_ = 0;
};

}  // namespace

std::expected<void, TranscriptionError> check_readable(const WavReader& wav) {
  const WavSpec& spec = wav.spec();
  if (spec.format == WavSampleFormat::Float) {
    if (auto ok = wav.check_sample_width(32); !ok) {
      return std::unexpected(fail("Failed to read float samples: " + ok.error()));
    }
    return {};
  }
  // These are the two integer widths downmix_to_mono can read. Others, such as 8 or 24 bits, end
  // here, and convert_audio_for_whisper then turns to ffmpeg.
  if (spec.bits_per_sample != 16 && spec.bits_per_sample != 32) {
    return std::unexpected(fail(fmt::format("Unsupported bit depth: {} bits", spec.bits_per_sample)));
  }
  return {};
}

void downmix_to_mono(const WavReader& wav, std::size_t first_frame, std::span<float> out) {
  const WavSpec& spec = wav.spec();
  if (spec.format == WavSampleFormat::Float) {
    mix(first_frame, spec.channels, out, [&](std::size_t i) { return wav.f32_at(i); });
  } else if (spec.bits_per_sample == 16) {
    // Dividing by 2^15 maps -32768 to exactly -1.0 and 16384 to 0.5; the largest value, 32767,
    // stays just below 1.0.
    mix(first_frame, spec.channels, out, [&](std::size_t i) { return static_cast<float>(wav.i16_at(i)) / 32768.0f; });
  } else {
    // A float keeps 24 significant bits, so low bits of a 32-bit sample are rounded away and
    // 2147483647 becomes exactly 1.0.
    mix(first_frame, spec.channels, out,
        [&](std::size_t i) { return static_cast<float>(wav.i32_at(i)) / 2147483648.0f; });
  }
}

// The samples are streamed through in 1024-frame pieces (mixed, resampled, converted and
// appended), so the only large buffer is the output file itself. That is what makes long
// recordings cheap: fresh memory, not arithmetic, dominates a whole-file pass.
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

  const bool resample = spec.sample_rate != kTargetRate;
  // Output samples per input frame: 48000 Hz gives one third, 8000 Hz gives 2.
  const double ratio = static_cast<double>(kTargetRate) / static_cast<double>(spec.sample_rate);
  const std::size_t expected = resample ? expected_length(frames, ratio) : frames;
  if (resample) {
    log->debug("{} resampling from {} Hz to 16000 Hz", kTag, spec.sample_rate);
    log->debug("{} expected output length: {} samples", kTag, expected);
    // 2000 Hz gives exactly 8.0 and passes; 1999 Hz is refused. The buffer reserved for resampled
    // output relies on this bound.
    if (ratio > 8.0) {
      return std::unexpected(fail(fmt::format("Sample rate {} Hz is too low (minimum 2000 Hz)", spec.sample_rate)));
    }
  }

  auto writer = WavMemoryWriter::create(kTargetRate, 1, expected);
  if (!writer) return std::unexpected(fail("Failed to create WAV writer: " + writer.error()));
  PcmSink sink(*writer);
  std::vector<float> chunk(kChunk);

  if (!resample) {
    log->debug("{} audio is already at 16kHz, skipping resampling", kTag);
    // 2500 frames are handled as pieces of 1024, 1024 and 452; with no frames the loop is skipped
    // and the file is finished without samples.
    for (std::size_t pos = 0; pos < frames; pos += kChunk) {
      std::span<float> piece(chunk.data(), std::min(kChunk, frames - pos));
      downmix_to_mono(*wav, pos, piece);
      if (auto w = sink.write(piece); !w) return std::unexpected(fail("Failed to write sample: " + w.error()));
    }
  } else {
    auto resampler = SincResampler::create(spec.sample_rate, kTargetRate, kChunk);
    if (!resampler) {
      log->error("{} failed to create resampler: {}", kTag, resampler.error());
      return std::unexpected(fail("Failed to create resampler: " + resampler.error()));
    }
    log->debug("{} processing in chunks of {} samples", kTag, kChunk);
    std::vector<float> produced;
    // Room for a full chunk at the largest accepted ratio plus one sample, 8193 in all. Clearing
    // the vector keeps this capacity for the next pass.
    produced.reserve(kChunk * 8 + 1);
    for (std::size_t pos = 0; pos < frames; pos += kChunk) {
      // With 2500 frames the last pass has n = 452, followed by 572 zeros. Without the fill, the
      // rest of the chunk would still hold audio from the previous pass.
      const std::size_t n = std::min(kChunk, frames - pos);
      downmix_to_mono(*wav, pos, std::span<float>(chunk.data(), n));
      std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(n), chunk.end(), 0.0f);  // the last chunk is padded
      produced.clear();
      if (auto r = resampler->process(chunk, produced); !r) {
        log->error("{} resampling failed at position {}: {}", kTag, pos, r.error());
        return std::unexpected(fail("Resampling failed: " + r.error()));
      }
      // Output is cut to the expected length; the delay is not compensated.
      const std::size_t keep = std::min(produced.size(), expected - sink.written());
      // The cap keeps written() from passing `expected`, so the subtraction above cannot wrap.
      // 2500 frames at 48000 Hz allow 833 samples; what the padded chunk yields beyond that is
      // dropped.
      if (auto w = sink.write(std::span<const float>(produced.data(), keep)); !w) {
        return std::unexpected(fail("Failed to write sample: " + w.error()));
      }
    }
    log->debug("{} resampling complete: {} samples -> {} samples (expected: {})", kTag, frames, sink.written(),
               expected);
  }
  log->debug("{} converting {} f32 samples to 16-bit PCM", kTag, sink.written());
  log->debug("{} converted to {} PCM samples", kTag, sink.written());

  // This consumes the writer that `sink` still refers to, so nothing may be written through `sink`
  // from here on.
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

  // A parse failure is not reported here. Compressed audio simply falls through, fails to parse in
  // tier 2 as well and so reaches ffmpeg.
  if (auto wav = WavReader::parse(audio); wav) {
    const WavSpec& s = wav->spec();
    if (s.format == WavSampleFormat::Int && s.bits_per_sample == 16 && s.sample_rate == kTargetRate &&
        s.channels == 1) {
      log->debug("[Audio Conversion] tier 1: audio is already in correct format (16kHz mono 16-bit PCM)");
      return audio;
    }
  }
  log->debug("[Audio Conversion] tier 1: audio needs conversion, trying tier 2 ({})", kName);

  // Tier 2 gets a read-only view, so `audio` is still intact for ffmpeg whatever the reason for a
  // failure.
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
  // Only the sample width is checked. Rate and channel count are logged but not enforced, and
  // samples come back in stored order, interleaved if there are several channels, so the input
  // should already be converted.
  if (auto ok = wav->check_sample_width(16); !ok) {
    log->error("[Extract Samples] failed to read samples: {}", ok.error());
    return std::unexpected(fail("Failed to read samples: " + ok.error()));
  }
  std::vector<float> samples(wav->sample_count());
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(wav->i16_at(i)) / 32768.0f;
  log->debug("[Extract Samples] extracted {} samples successfully", samples.size());
  // A WAV without samples is a success with an empty vector, not an error; callers have to handle
  // that.
  if (samples.empty()) log->warn("[Extract Samples] no samples extracted from audio");
  return samples;
}

}  // namespace voxquill_lib::transcription
