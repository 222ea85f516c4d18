#pragma once
// WhisperEngine: a TranscriptionEngine over one whisper.cpp model file.
//
//   sonorel::engines::whisper::WhisperEngine engine;
//   if (auto ok = engine.load_model_with_params(path, {.use_gpu = false}); !ok)
//       return ok.error();                         // "Failed to create a new whisper context."
//   auto t = engine.transcribe_samples(std::move(samples16k), std::nullopt);
//   // t->text is trimmed; t->segments holds one untrimmed entry per decoded segment.
//
// Loading builds the new context and its one decoding state completely before the old model is
// released, so a failed load leaves the previous model in place. The model file is checked before
// whisper.cpp reads it: whisper.cpp itself can abort or hang on damaged files. Not thread-safe:
// callers serialise all calls (the decoding state is shared by every transcription).
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "sonorel/engine_error.h"
#include "sonorel/transcript.h"
#include "sonorel/whisper_load_params.h"
#include "sonorel/whisper_transcribe_params.h"

namespace sonorel::engines::whisper {

class WhisperEngine {
public:
    using LoadParams = WhisperLoadParams;
    using TranscribeParams = WhisperTranscribeParams;

    WhisperEngine();
    ~WhisperEngine();
    WhisperEngine(WhisperEngine&&) noexcept;
    WhisperEngine& operator=(WhisperEngine&&) noexcept;
    WhisperEngine(const WhisperEngine&) = delete;
    WhisperEngine& operator=(const WhisperEngine&) = delete;

    EngineResult<void> load_model_with_params(const std::filesystem::path& model_path, WhisperLoadParams params);
    EngineResult<Transcript> transcribe_samples(std::vector<float> samples,
                                                std::optional<WhisperTranscribeParams> params);
    void unload_model() noexcept;

    // The file the loaded model came from; absent while empty.
    std::optional<std::filesystem::path> model_path() const;
    bool is_loaded() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sonorel::engines::whisper
