#pragma once
// MoonshineEngine: a TranscriptionEngine over a Moonshine model directory (encoder_model.onnx,
// decoder_model_merged.onnx, tokenizer.json).
//
//   sonorel::engines::moonshine::MoonshineEngine engine;
//   if (auto ok = engine.load_model_with_params(dir, {.variant = MoonshineVariant::Base}); !ok)
//       log->error("{}", ok.error().display());      // e.g. "Model file not found: ..."
//   auto t = engine.transcribe_samples(std::move(samples16k), std::nullopt);   // t->segments absent
//
// Audio must last 0.1 s to 64 s. Without a max_length the number of decoder steps follows the
// audio duration and the variant's token rate. A load first releases any loaded model, so a failed
// load leaves the engine empty (with the requested variant). No locking: callers serialise calls.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "sonorel/engine_error.h"
#include "sonorel/moonshine_error.h"
#include "sonorel/moonshine_load_params.h"
#include "sonorel/moonshine_transcribe_params.h"
#include "sonorel/moonshine_variant.h"
#include "sonorel/transcript.h"

namespace sonorel::engines::moonshine {

// Decoder steps allowed per second of audio for a variant.
unsigned steps_per_second(MoonshineVariant variant);
// The default step limit: ceil(samples / 16000 * steps_per_second), saturating.
std::size_t default_max_length(std::size_t samples, MoonshineVariant variant);

class MoonshineEngine {
public:
    using LoadParams = MoonshineLoadParams;
    using TranscribeParams = MoonshineTranscribeParams;

    MoonshineEngine();
    ~MoonshineEngine();
    MoonshineEngine(MoonshineEngine&&) noexcept;
    MoonshineEngine& operator=(MoonshineEngine&&) noexcept;
    MoonshineEngine(const MoonshineEngine&) = delete;
    MoonshineEngine& operator=(const MoonshineEngine&) = delete;

    EngineResult<void> load_model_with_params(const std::filesystem::path& model_dir, MoonshineLoadParams params);
    EngineResult<Transcript> transcribe_samples(std::vector<float> samples,
                                                std::optional<MoonshineTranscribeParams> params);
    void unload_model() noexcept;

    std::optional<std::filesystem::path> model_path() const;
    bool is_loaded() const;
    MoonshineVariant variant() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sonorel::engines::moonshine
