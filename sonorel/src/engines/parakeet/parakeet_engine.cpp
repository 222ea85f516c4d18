/*
 * Wraps a ParakeetModel in the engine interface: it loads and unloads the model, and turns a
 * recognized utterance into a transcript with segments. The model and its path live together in
 * Impl and are set and cleared together. Moving an engine leaves its Impl pointer null, so the
 * methods check for that before they touch the state.
 */
#include "sonorel/parakeet.h"

#include "engines/parakeet/parakeet_model.h"
#include "engines/parakeet/parakeet_timestamps.h"
#include "sonorel/transcription_engine.h"

namespace sonorel {

using namespace engines::parakeet;

struct ParakeetEngine::Impl {
  std::optional<std::filesystem::path> model_path;
  std::optional<ParakeetModel> model;
};

ParakeetEngine::ParakeetEngine() : impl_(std::make_unique<Impl>()) {}
ParakeetEngine::~ParakeetEngine() = default;
ParakeetEngine::ParakeetEngine(ParakeetEngine&&) noexcept = default;
ParakeetEngine& ParakeetEngine::operator=(ParakeetEngine&&) noexcept = default;

EngineResult<void> ParakeetEngine::load_model_with_params(const std::filesystem::path& model_dir,
                                                          ParakeetLoadParams params) {
  // The new model is built before the old one is touched, so a failed load leaves the engine
  // working as before. Both models are in memory for a while.
  auto model = ParakeetModel::create(model_dir, params.quantized);
  if (!model) return std::unexpected(EngineError(std::move(model.error())));
  if (!impl_) impl_ = std::make_unique<Impl>();  // a moved-from engine can be loaded again
  // The old model is released only now that the new one is complete.
  impl_->model.reset();
  impl_->model.emplace(std::move(*model));
  impl_->model_path = model_dir;
  return {};
}

EngineResult<Transcript> ParakeetEngine::transcribe_samples(std::vector<float> samples,
                                                            std::optional<ParakeetTranscribeParams> params) {
  if (!impl_ || !impl_->model) return std::unexpected(EngineError::message(kModelNotLoaded));
  auto utterance = impl_->model->transcribe_samples(samples);
  if (!utterance) return std::unexpected(EngineError(std::move(utterance.error())));
  // Without params, segments are made at token level.
  const auto level = params ? params->timestamp_level : TimestampLevel::Token;
  Transcript transcript;
  // Segments are built before the text is moved out, since the conversion is given the whole
  // utterance.
  transcript.segments = convert_timestamps(*utterance, level);
  transcript.text = std::move(utterance->text);
  return transcript;
}

void ParakeetEngine::unload_model() noexcept {
  if (!impl_) return;
  impl_->model.reset();
  impl_->model_path.reset();
}

std::optional<std::filesystem::path> ParakeetEngine::model_path() const {
  return impl_ ? impl_->model_path : std::nullopt;
}

bool ParakeetEngine::is_loaded() const {
  return impl_ && impl_->model.has_value();
}

// Stops the build if the class no longer meets the engine concept.
static_assert(TranscriptionEngine<ParakeetEngine>);

}  // namespace sonorel
