/*
 * Turns samples into text in three stages: a step limit from the clip length and variant, token
 * ids from the model's generate, and text from its tokenizer. The state sits in one Impl, filled
 * by a load and emptied by an unload, and transcribing without a loaded model returns an error. A
 * moved-from engine has no Impl, so the methods test the pointer first.
 */
#include "sonorel/moonshine.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engines/moonshine/moonshine_model.h"
#include "log/logger.h"
#include "sonorel/transcription_engine.h"

namespace sonorel {

using namespace engines::moonshine;
namespace {

constexpr Logger logger("sonorel::engines::moonshine::engine");

}  // namespace

unsigned steps_per_second(MoonshineVariant variant) {
  switch (variant) {
    case MoonshineVariant::Tiny:
      return 6;
    case MoonshineVariant::TinyUk:
      return 8;
    case MoonshineVariant::TinyAr:
    case MoonshineVariant::TinyZh:
    case MoonshineVariant::TinyJa:
    case MoonshineVariant::TinyKo:
    case MoonshineVariant::TinyVi:
      return 13;
    case MoonshineVariant::Base:
    case MoonshineVariant::BaseEs:
      return 6;
  }
  return 6;
}

std::size_t default_max_length(std::size_t samples, MoonshineVariant variant) {
  // Rounds up so that a partial step still counts: 20000 samples of Tiny are 1.25 s, 1.25 * 6 =
  // 7.5, giving 8 steps.
  const float steps = std::ceil(static_cast<float>(samples) / 16000.0f * static_cast<float>(steps_per_second(variant)));
  if (!(steps > 0.0f)) return 0;  // also NaN
  // Converting a float beyond the range of size_t is undefined behaviour, so such values are
  // clamped before the cast.
  if (steps >= static_cast<float>(std::numeric_limits<std::size_t>::max()))
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(steps);
}

struct MoonshineEngine::Impl {
  std::optional<std::filesystem::path> model_path;
  std::optional<MoonshineModel> model;
  MoonshineVariant variant = MoonshineVariant::Tiny;

  // The path is set only after a model is in place, so both are cleared together; variant keeps
  // its last value.
  void unload() {
    if (!model) return;
    logger.debug("Unloading Moonshine model");
    model.reset();
    model_path.reset();
  }
};

MoonshineEngine::MoonshineEngine() : impl_(std::make_unique<Impl>()) {}
MoonshineEngine::~MoonshineEngine() {
  if (impl_) impl_->unload();
}
MoonshineEngine::MoonshineEngine(MoonshineEngine&&) noexcept = default;
MoonshineEngine& MoonshineEngine::operator=(MoonshineEngine&& other) noexcept {
  if (this != &other) {
    if (impl_) impl_->unload();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

EngineResult<void> MoonshineEngine::load_model_with_params(const std::filesystem::path& model_dir,
                                                           MoonshineLoadParams params) {
  // A moved-from engine becomes usable again by loading into a fresh Impl.
  if (!impl_) impl_ = std::make_unique<Impl>();
  // The old model goes before the new one is built, so the two are never held together, and a
  // failed load leaves the engine empty with variant already changed to the requested one.
  impl_->unload();
  impl_->variant = params.variant;
  auto model = MoonshineModel::create(model_dir, params.variant);
  if (!model) return std::unexpected(EngineError(std::move(model.error())));
  impl_->model.emplace(std::move(*model));
  impl_->model_path = model_dir;
  logger.info("Loaded Moonshine {} model from {}", moonshine_variant_name(params.variant),
              fmt::format("{:?}", model_dir.string()));
  return {};
}

EngineResult<Transcript> MoonshineEngine::transcribe_samples(std::vector<float> samples,
                                                             std::optional<MoonshineTranscribeParams> params) {
  if (!impl_ || !impl_->model) return std::unexpected(EngineError(MoonshineError::model_not_loaded()));
  // An explicit max_length wins over the computed one, even when it is 0.
  const std::size_t max_length =
      params && params->max_length ? *params->max_length : default_max_length(samples.size(), impl_->variant);
  logger.debug("Transcribing {} samples ({:.2f}s), max_length={}", samples.size(),
               static_cast<float>(samples.size()) / 16000.0f, max_length);
  auto ids = impl_->model->generate(samples, max_length);
  if (!ids) return std::unexpected(EngineError(std::move(ids.error())));
  return Transcript{decode_moonshine_tokens(impl_->model->tokenizer(), *ids), std::nullopt};
}

void MoonshineEngine::unload_model() noexcept {
  if (impl_) impl_->unload();
}

std::optional<std::filesystem::path> MoonshineEngine::model_path() const {
  return impl_ ? impl_->model_path : std::nullopt;
}
bool MoonshineEngine::is_loaded() const {
  return impl_ && impl_->model.has_value();
}
MoonshineVariant MoonshineEngine::variant() const {
  return impl_ ? impl_->variant : MoonshineVariant::Tiny;
}

static_assert(TranscriptionEngine<MoonshineEngine>);

}  // namespace sonorel
