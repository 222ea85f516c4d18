#pragma once
// ParakeetEngine: a TranscriptionEngine over a Parakeet (NeMo transducer) model directory.
//
//   sonorel::engines::parakeet::ParakeetEngine engine;
//   if (auto ok = engine.load_model_with_params(dir, {.quantized = true}); !ok)
//       log->error("{}", ok.error().display());        // e.g. "ORT error", "I/O error"
//   auto t = engine.transcribe_samples(std::move(samples16k), ParakeetTranscribeParams{TimestampLevel::Word});
//   // t->text is the cleaned transcript; t->segments is always present (token level by default).
//
// The directory holds nemo128.onnx, encoder-model[.int8].onnx, decoder_joint-model[.int8].onnx and
// vocab.txt. A load builds the new model completely before the old one is released, so a failed
// load leaves the previous model usable. No locking: callers serialise all calls.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "sonorel/engine_error.h"
#include "sonorel/parakeet_error.h"
#include "sonorel/parakeet_load_params.h"
#include "sonorel/parakeet_transcribe_params.h"
#include "sonorel/transcript.h"

namespace sonorel::engines::parakeet {

class ParakeetEngine {
public:
    using LoadParams = ParakeetLoadParams;
    using TranscribeParams = ParakeetTranscribeParams;

    ParakeetEngine();
    ~ParakeetEngine();
    ParakeetEngine(ParakeetEngine&&) noexcept;
    ParakeetEngine& operator=(ParakeetEngine&&) noexcept;
    ParakeetEngine(const ParakeetEngine&) = delete;
    ParakeetEngine& operator=(const ParakeetEngine&) = delete;

    EngineResult<void> load_model_with_params(const std::filesystem::path& model_dir, ParakeetLoadParams params);
    EngineResult<Transcript> transcribe_samples(std::vector<float> samples,
                                                std::optional<ParakeetTranscribeParams> params);
    void unload_model() noexcept;

    // The directory the loaded model came from; absent while empty.
    std::optional<std::filesystem::path> model_path() const;
    bool is_loaded() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sonorel::engines::parakeet
