#pragma once
// TranscriptionEngine: what every speech engine offers. Callers hold engines as concrete values
// (e.g. in a std::variant) and call them directly; the concept only checks the shape at compile
// time, so nothing is dispatched virtually.
//
//   sonorel::engines::whisper::WhisperEngine engine;
//   if (auto ok = engine.load_model_with_params("/models/ggml-base.bin", {}); !ok) { ... }
//   auto transcript = engine.transcribe_samples(std::move(samples), std::nullopt);
//   engine.unload_model();
//
// Contract shared by all engines:
// - every operation takes the engine exclusively; engines do no locking of their own;
// - load_model_with_params replaces any loaded model (what a failed load leaves behind is each
//   engine's own: Whisper and Parakeet keep the previous model, Moonshine is left empty);
// - transcribe_samples consumes 16 kHz mono float samples and needs a loaded model;
// - unload_model never fails and does nothing on an empty engine; destroying an engine unloads it.
#include <concepts>
#include <filesystem>
#include <optional>
#include <vector>

#include "sonorel/engine_error.h"
#include "sonorel/transcript.h"

namespace sonorel {

template <typename E>
concept TranscriptionEngine =
    requires(E& engine, const std::filesystem::path& path, typename E::LoadParams load_params,
             std::vector<float> samples, std::optional<typename E::TranscribeParams> params) {
        { engine.load_model_with_params(path, load_params) } -> std::same_as<EngineResult<void>>;
        { engine.transcribe_samples(std::move(samples), params) } -> std::same_as<EngineResult<Transcript>>;
        { engine.unload_model() } noexcept;
    };

// The text every engine but Moonshine returns when asked to transcribe without a model.
inline constexpr const char* kModelNotLoaded = "Model not loaded. Call load_model() first.";

}  // namespace sonorel
