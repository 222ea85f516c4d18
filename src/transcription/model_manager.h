#pragma once
// ModelManager: keeps at most one speech engine loaded and hands it out for transcriptions.
//
//   auto cell = manager.get_or_load_whisper("/models/ggml-base.bin");   // loads on first use
//   if (!cell) return error(*cell.error());         // "Failed to load Whisper model: ..."
//   std::lock_guard lock((*cell)->mutex);           // the inference lock
//   if (auto* w = (*cell)->engine ? (*cell)->engine->get<WhisperEngine>() : nullptr) ...
//
// Two cells, each behind its own mutex: the engine (also the inference lock) and the path it was
// loaded from. Locks are always taken engine first, then path. A getter holds both while it
// compares and loads, so a load never overlaps a transcription. Switching models unloads the old
// one before loading the new one: two models are never in memory together. A failed load leaves
// the cache empty.
#include <fmt/format.h>

#include "transcription/engine_cache.h"
#include "transcription/model_path.h"

namespace sonorel {
class WhisperEngine;
class ParakeetEngine;
class MoonshineEngine;
}  // namespace sonorel

namespace voxquill_lib::transcription {

template <class Engines>
class BasicModelManager : public BasicEngineCache<Engines> {
 public:
  using typename BasicEngineCache<Engines>::LoadedEngine;
  using typename BasicEngineCache<Engines>::EngineCell;
  using typename BasicEngineCache<Engines>::EngineHandle;
  using Whisper = typename Engines::Whisper;
  using Parakeet = typename Engines::Parakeet;
  using Moonshine = typename Engines::Moonshine;

  struct PathCell {
    std::mutex mutex;
    std::optional<std::filesystem::path> path;
  };
  BasicModelManager() = default;

  std::expected<EngineHandle, std::string> get_or_load_whisper(std::filesystem::path model_path) override {
    return get_or_load<Whisper>(EngineKind::Whisper, "Whisper", std::move(model_path), {.use_gpu = true});
  }
  std::expected<EngineHandle, std::string> get_or_load_parakeet(std::filesystem::path model_path) override {
    return get_or_load<Parakeet>(EngineKind::Parakeet, "Parakeet", std::move(model_path), {.quantized = true});
  }
  // The variant is not part of the cache key: it is derived from the path, so an equal path
  // means an equal variant.
  std::expected<EngineHandle, std::string> get_or_load_moonshine(std::filesystem::path model_path,
                                                                 sonorel::MoonshineVariant variant) override {
    return get_or_load<Moonshine>(EngineKind::Moonshine, "Moonshine", std::move(model_path), {.variant = variant});
  }

 private:
  template <class E>
  std::expected<EngineHandle, std::string> get_or_load(EngineKind kind, const char* name,
                                                       std::filesystem::path model_path,
                                                       typename E::LoadParams params) {
    std::lock_guard engine_lock(engine_->mutex);
    std::lock_guard path_lock(path_->mutex);
    auto& slot = engine_->engine;
    if (slot && slot->kind() == kind && path_->path && same_model_path(*path_->path, model_path)) return engine_;
    if (slot) {
      LoadedEngine old = std::move(*slot);
      slot.reset();
      old.unload();
    }
    E fresh;
    if (auto loaded = fresh.load_model_with_params(model_path, params); !loaded) {
      // The display text alone ("Failed to create a new whisper context.") does not say what to
      // do about it; the reason (a file that is no model, a damaged one) does.
      const auto& error = loaded.error();
      auto reason = error.source();
      if (reason && !reason->empty() && *reason != error.display()) {
        return std::unexpected(fmt::format("Failed to load {} model: {} Reason: {}", name, error.display(), *reason));
      }
      return std::unexpected(fmt::format("Failed to load {} model: {}", name, error.display()));
    }
    slot.emplace(std::move(fresh));
    path_->path = std::move(model_path);
    return engine_;
  }

  EngineHandle engine_ = std::make_shared<EngineCell>();
  std::shared_ptr<PathCell> path_ = std::make_shared<PathCell>();
};

struct SonorelEngines {
  using Whisper = sonorel::WhisperEngine;
  using Parakeet = sonorel::ParakeetEngine;
  using Moonshine = sonorel::MoonshineEngine;
};

using EngineCache = BasicEngineCache<SonorelEngines>;

// The one engine cache of the application, registered as managed state at start-up.
class ModelManager : public BasicModelManager<SonorelEngines> {
 public:
  ModelManager();
  ~ModelManager();
};

}  // namespace voxquill_lib::transcription
