#include "transcription/commands.h"

#include <chrono>
#include <optional>

#include "desktop/app.h"
#include "desktop/ipc/command_args.h"
#include "dispatch/command_table.h"
#include "sonorel/engines/whisper/whisper_engine.h"
#include "sonorel/moonshine_engine.h"
#include "sonorel/parakeet_engine.h"
#include "transcription/audio_conversion.h"
#include "transcription/duration_text.h"
#include "transcription/engine_transcription.h"
#include "transcription/model_manager.h"
#include "transcription/moonshine_path_variant.h"
#include "logging/log.h"

namespace voxquill_lib::transcription {
namespace {

using Clock = std::chrono::steady_clock;
using sonorel::engines::moonshine::MoonshineEngine;
using sonorel::engines::parakeet::ParakeetEngine;
using sonorel::engines::whisper::WhisperEngine;

const std::shared_ptr<spdlog::logger>& logger() {
  static auto log = voxquill::log::get("voxquill_lib::transcription");
  return log;
}

enum class Kind { Whisper, Parakeet, Moonshine };

struct Request {
  std::vector<std::uint8_t> audio;
  std::string model_path;
  std::optional<std::string> language;
  std::optional<std::string> initial_prompt;
};

// Decodes the arguments in the order of the command table; the first bad one is the
// dispatcher's argument error (a plain string, not a TranscriptionError).
std::expected<Request, Json> decode(const CommandCall& call, Kind kind) {
  CommandArgs args(call.command, call.args);
  Request r;
  auto audio = args.bytes("audioData");
  if (!audio) return std::unexpected(audio.error());
  r.audio = std::move(*audio);
  auto path = args.string("modelPath");
  if (!path) return std::unexpected(path.error());
  r.model_path = std::move(*path);
  if (kind == Kind::Whisper) {
    auto language = args.optional_string("language");
    if (!language) return std::unexpected(language.error());
    r.language = std::move(*language);
    auto prompt = args.optional_string("initialPrompt");
    if (!prompt) return std::unexpected(prompt.error());
    r.initial_prompt = std::move(*prompt);
  }
  return r;
}

std::expected<std::string, TranscriptionError> transcribe(ModelManager& manager, Request request, Kind kind) {
  const auto& log = logger();
  const auto started = Clock::now();
  static constexpr const char* kNames[] = {"Whisper", "Parakeet", "Moonshine"};
  const char* name = kNames[static_cast<int>(kind)];
  log->info("[Transcription] starting {} transcription: audio_bytes={} model_path={}", name, request.audio.size(),
            request.model_path);

  const auto conversion_started = Clock::now();
  auto wav = convert_audio_for_whisper(std::move(request.audio));
  if (!wav) return std::unexpected(wav.error());
  log->debug("[Transcription] audio conversion complete: wav_bytes={}", wav->size());
  auto samples = extract_samples_from_wav(*wav);
  if (!samples) return std::unexpected(samples.error());
  wav->clear();
  wav->shrink_to_fit();
  if (kind == Kind::Whisper) {
    log->info("[Telemetry] Audio conversion & sample extraction took {}",
              duration_text(Clock::now() - conversion_started));
  } else {
    log->debug("[Transcription] extracted {} PCM samples for {} engine", samples->size(), name);
  }
  if (samples->empty()) {
    log->warn("[Transcription] no samples extracted, returning empty transcription");
    return std::string();
  }

  const std::filesystem::path model_path(request.model_path);
  std::expected<ModelManager::EngineHandle, std::string> cell;
  const auto load_started = Clock::now();
  switch (kind) {
    case Kind::Whisper:
      cell = manager.get_or_load_whisper(model_path);
      break;
    case Kind::Parakeet:
      cell = manager.get_or_load_parakeet(model_path);
      break;
    case Kind::Moonshine: {
      auto v = moonshine_variant_from_path(model_path);
      log->debug("[Transcription] extracted Moonshine variant='{}' from path '{}'", v.text, v.last_component);
      if (!v.known) {
        log->warn("[Transcription] unknown Moonshine variant '{}' in path '{}', defaulting to tiny", v.text,
                  v.last_component);
      }
      cell = manager.get_or_load_moonshine(model_path, v.variant);
      break;
    }
  }
  if (!cell) return std::unexpected(TranscriptionError::model_load(cell.error()));
  if (kind == Kind::Whisper) {
    log->info("[Telemetry] Model manager cache retrieval / loading took {}",
              duration_text(Clock::now() - load_started));
  } else {
    log->debug("[Transcription] {} model ready: {}", name, request.model_path);
  }

  const auto decoding_started = Clock::now();
  std::expected<std::string, TranscriptionError> text;
  switch (kind) {
    case Kind::Whisper: {
      sonorel::WhisperTranscribeParams params;
      params.language = std::move(request.language);
      params.initial_prompt = std::move(request.initial_prompt);
      params.translate = false;
      params.print_special = false;
      params.print_progress = false;
      params.print_realtime = false;
      params.print_timestamps = false;
      params.suppress_blank = true;
      params.suppress_non_speech_tokens = true;
      params.no_speech_thold = 0.2f;
      text = transcribe_in_cell<WhisperEngine>(**cell, std::move(*samples), std::move(params), name);
      break;
    }
    case Kind::Parakeet:
      text = transcribe_in_cell<ParakeetEngine>(
          **cell, std::move(*samples), sonorel::ParakeetTranscribeParams{sonorel::TimestampLevel::Sentence}, name);
      break;
    case Kind::Moonshine:
      text = transcribe_in_cell<MoonshineEngine>(**cell, std::move(*samples), std::nullopt, name);
      break;
  }
  const auto decoding_time = Clock::now() - decoding_started;
  if (!text) return std::unexpected(text.error());

  if (kind == Kind::Whisper) {
    const double seconds = std::chrono::duration<double>(decoding_time).count();
    const float rate = seconds > 0 ? static_cast<float>(static_cast<double>(text->size()) / seconds) : 0.0f;
    log->info("[Telemetry] Whisper matrix decoding took {} for {} characters (approx. {:.1f} chars/sec)",
              duration_text(decoding_time), text->size(), rate);
    log->info("[Telemetry] Total transcribe_audio_whisper turnaround took {}", duration_text(Clock::now() - started));
  } else {
    log->info("[Transcription] {} transcription complete: characters={}", name, text->size());
  }
  return text;
}

void add(CommandTable& table, const char* command, Kind kind) {
  table.add(command, RunMode::Blocking, [kind](const CommandCall& call) -> CommandReply {
    auto request = decode(call, kind);
    if (!request) return std::unexpected(request.error());
    auto manager = call.app ? call.app->state().get<ModelManager>() : nullptr;
    if (!manager) {
      return std::unexpected(TranscriptionError::model_load("the model manager is not available").to_json());
    }
    auto text = transcribe(*manager, std::move(*request), kind);
    if (!text) return std::unexpected(text.error().to_json());
    return Json(std::move(*text));
  });
}

}  // namespace

void register_transcription_commands(CommandTable& table) {
  add(table, "transcribe_audio_whisper", Kind::Whisper);
  add(table, "transcribe_audio_parakeet", Kind::Parakeet);
  add(table, "transcribe_audio_moonshine", Kind::Moonshine);
}

}  // namespace voxquill_lib::transcription
