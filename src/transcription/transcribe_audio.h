#pragma once
// The body of every transcription command: decode the audio to engine samples, take the engine
// from the cache, transcribe under the engine lock and answer the trimmed text. What differs per
// engine (the getter, the parameters, the telemetry lines) comes from its transcriber:
// WhisperTranscriber, ParakeetTranscriber or MoonshineTranscriber.
//
//   auto text = transcribe_audio(cache, WhisperTranscriber<SonorelEngines>{language, prompt},
//                                bytes, model_path);
#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "audio/decode_to_engine_samples.h"
#include "transcription/engine_cache.h"
#include "transcription/engine_transcription.h"
#include "transcription/error.h"
#include "transcription/transcription_log.h"

namespace voxquill_lib::transcription {

using TranscriptionClock = std::chrono::steady_clock;

template <class Transcriber, class Engines>
std::expected<std::string, TranscriptionError> transcribe_audio(BasicEngineCache<Engines>& cache,
                                                                Transcriber transcriber,
                                                                std::span<const std::uint8_t> audio,
                                                                const std::string& model_path) {
  using Clock = TranscriptionClock;
  const auto& log = transcription_log();
  const auto started = Clock::now();
  log->info("[Transcription] starting {} transcription: audio_bytes={} model_path={}", Transcriber::kName, audio.size(),
            model_path);

  const auto conversion_started = Clock::now();
  auto decoded = audio::decode_to_engine_samples(audio);
  if (!decoded) return std::unexpected(TranscriptionError::from_decode(std::move(decoded.error())));
  log->debug("[Transcription] audio conversion complete: wav_bytes={}", decoded->wav_bytes);
  transcriber.samples_ready(decoded->samples.size(), Clock::now() - conversion_started);
  if (decoded->samples.empty()) {
    log->warn("[Transcription] no samples extracted, returning empty transcription");
    return std::string();
  }

  const auto load_started = Clock::now();
  auto cell = transcriber.load(cache, model_path);
  if (!cell) return std::unexpected(TranscriptionError::model_load(cell.error()));
  transcriber.model_ready(model_path, Clock::now() - load_started);

  const auto decoding_started = Clock::now();
  auto text = transcribe_in_cell<typename Transcriber::Engine>(**cell, std::move(decoded->samples),
                                                               transcriber.params(), Transcriber::kName);
  const auto decoding_time = Clock::now() - decoding_started;
  if (!text) return std::unexpected(text.error());
  transcriber.done(*text, decoding_time, started);
  return text;
}

}  // namespace voxquill_lib::transcription
