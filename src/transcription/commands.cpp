#include "transcription/commands.h"

#include <malloc.h>

#include <optional>
#include <type_traits>

#include "dispatch/command_table.h"
#include "platform/desktop/app/app.h"
#include "platform/desktop/ipc/binary_argument.h"
#include "platform/desktop/ipc/command_args.h"
#include "sonorel/moonshine.h"
#include "sonorel/parakeet.h"
#include "sonorel/whisper.h"
#include "transcription/model_manager.h"
#include "transcription/moonshine_transcriber.h"
#include "transcription/parakeet_transcriber.h"
#include "transcription/transcribe_audio.h"
#include "transcription/whisper_transcriber.h"

namespace voxquill_lib::transcription {

using dispatch::CommandArgs;
using dispatch::CommandCall;
using dispatch::CommandReply;
using dispatch::CommandTable;
using dispatch::Json;
using dispatch::RunMode;

namespace {

using Whisper = WhisperTranscriber<SonorelEngines>;

// The engine's own arguments, after audioData and modelPath; the first bad one is the
// dispatcher's argument error (a plain string, not a TranscriptionError).
template <class T>
std::expected<T, Json> decode_transcriber(CommandArgs&, std::type_identity<T>) {
  return T{};
}
std::expected<Whisper, Json> decode_transcriber(CommandArgs& args, std::type_identity<Whisper>) {
  auto language = args.optional_string("language");
  if (!language) return std::unexpected(language.error());
  auto prompt = args.optional_string("initialPrompt");
  if (!prompt) return std::unexpected(prompt.error());
  return Whisper(std::move(*language), std::move(*prompt));
}

// A transcription frees megabytes (the take, its conversion, the engine's per-call buffers) in
// the malloc arenas of whichever pool threads ran its steps, and each arena keeps what it freed
// for later: over many dictations every pool thread came to hold its own copy. Giving the free
// pages back after each transcription (about 1 ms) keeps the process at its size after warm-up.
void give_back_freed_memory() {
  ::malloc_trim(0);
}

template <class Transcriber>
void add(CommandTable& table, const char* command) {
  table.add(command, RunMode::Blocking, [](const CommandCall& call) -> CommandReply {
    CommandArgs args(call.command, call.args);
    // A take arrives as one binary value: the conversion reads it where it lies.
    std::vector<std::uint8_t> decoded_audio;
    auto audio = platform::desktop::binary_argument(args, call.args, "audioData", decoded_audio);
    if (!audio) return std::unexpected(audio.error());
    auto model_path = args.string("modelPath");
    if (!model_path) return std::unexpected(model_path.error());
    auto transcriber = decode_transcriber(args, std::type_identity<Transcriber>{});
    if (!transcriber) return std::unexpected(transcriber.error());
    std::shared_ptr<EngineCache> cache = call.app ? call.app->state().get<ModelManager>() : nullptr;
    if (!cache) {
      return std::unexpected(TranscriptionError::model_load("the model manager is not available").to_json());
    }
    auto text = transcribe_audio(*cache, std::move(*transcriber), *audio, *model_path);
    give_back_freed_memory();
    if (!text) return std::unexpected(text.error().to_json());
    return Json(std::move(*text));
  });
}

}  // namespace

void register_transcription_commands(CommandTable& table) {
  add<Whisper>(table, "transcribe_audio_whisper");
  add<ParakeetTranscriber<SonorelEngines>>(table, "transcribe_audio_parakeet");
  add<MoonshineTranscriber<SonorelEngines>>(table, "transcribe_audio_moonshine");
}

}  // namespace voxquill_lib::transcription
