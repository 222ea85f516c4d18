/*
 * Carries the caller's language and prompt until params() hands them to the engine, so one object
 * serves one transcription. transcribe_audio() calls samples_ready(), load(), model_ready(),
 * params() and done() in that order, and leaves out the later ones when a step fails or there are
 * no samples.
 */
#pragma once
// Whisper's part of a transcription command: its getter, its fixed decoding parameters with the
// caller's language and prompt, and its telemetry lines.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "transcription/duration_text.h"
#include "transcription/engine_cache.h"
#include "transcription/transcription_log.h"

namespace voxquill_lib::transcription {

// Unlike the other two transcribers it has no EngineLines base, so it supplies kName and the three
// logging hooks itself.
template <class Engines>
class WhisperTranscriber {
 public:
  using Engine = typename Engines::Whisper;
  using Params = typename Engine::TranscribeParams;
  static constexpr const char* kName = "Whisper";

  WhisperTranscriber(std::optional<std::string> language, std::optional<std::string> initial_prompt)
      : language_(std::move(language)), initial_prompt_(std::move(initial_prompt)) {}

  // The sample count goes unused, but transcribe_audio() passes the same arguments to whichever
  // transcriber it is given.
  void samples_ready(std::size_t, std::chrono::nanoseconds conversion_time) const {
    transcription_log()->info("[Telemetry] Audio conversion & sample extraction took {}",
                              duration_text(conversion_time));
  }
  auto load(BasicEngineCache<Engines>& cache, const std::string& model_path) const {
    return cache.get_or_load_whisper(std::filesystem::path(model_path));
  }
  void model_ready(const std::string&, std::chrono::nanoseconds load_time) const {
    transcription_log()->info("[Telemetry] Model manager cache retrieval / loading took {}", duration_text(load_time));
  }
  // Not const, because it moves the members out: after the first call language_ and
  // initial_prompt_ no longer hold dependable values.
  std::optional<Params> params() {
    Params p;
    p.language = std::move(language_);
    p.initial_prompt = std::move(initial_prompt_);
    p.translate = false;
    p.print_special = false;
    p.print_progress = false;
    p.print_realtime = false;
    p.print_timestamps = false;
    p.suppress_blank = true;
    p.suppress_non_speech_tokens = true;
    p.no_speech_thold = 0.2f;
    return p;
  }
  void done(const std::string& text, std::chrono::nanoseconds decoding_time,
            std::chrono::steady_clock::time_point started) const {
    const double seconds = std::chrono::duration<double>(decoding_time).count();
    // A size of 120 in 1.5 s gives 80.0; a measured time of zero gives 0.0 rather than a division
    // by zero.
    const float rate = seconds > 0 ? static_cast<float>(static_cast<double>(text.size()) / seconds) : 0.0f;
    const auto& log = transcription_log();
    log->info("[Telemetry] Whisper matrix decoding took {} for {} characters (approx. {:.1f} chars/sec)",
              duration_text(decoding_time), text.size(), rate);
    // `started` was taken on entry to transcribe_audio(), so this total also covers audio
    // conversion and model loading, not just the decoding time above.
    log->info("[Telemetry] Total transcribe_audio_whisper turnaround took {}",
              duration_text(std::chrono::steady_clock::now() - started));
  }

 private:
  std::optional<std::string> language_;
  std::optional<std::string> initial_prompt_;
};

}  // namespace voxquill_lib::transcription
