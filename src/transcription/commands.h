#pragma once
// The transcription commands: transcribe_audio_whisper {audioData, modelPath, language?,
// initialPrompt?}, transcribe_audio_parakeet and transcribe_audio_moonshine {audioData, modelPath}.
// Each converts the audio to 16 kHz mono, takes the engine of its kind from the registered
// ModelManager (loading it when needed) and answers with the trimmed transcript, or with a
// TranscriptionError object {name, message}. They block (conversion, loading, inference), so
// they run on the blocking pool.
namespace voxquill_lib::dispatch {
class CommandTable;
}

namespace voxquill_lib::transcription {

void register_transcription_commands(voxquill_lib::dispatch::CommandTable& table);

}  // namespace voxquill_lib::transcription
