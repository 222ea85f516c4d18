#pragma once
// What the transcription commands need of the engine cache: a getter per engine kind that answers
// the shared cell holding a loaded engine of that kind, or the load failure's text. ModelManager
// is the application's cache; tests plug in one over fake engines.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sonorel/moonshine.h"
#include "transcription/inference_thread.h"
#include "transcription/loaded_engine.h"

namespace voxquill_lib::transcription {

template <class Engines>
class BasicEngineCache {
 public:
  using LoadedEngine = BasicLoadedEngine<Engines>;
  // The loaded engine; its mutex is also the inference lock, and its inference calls run on the
  // cell's own thread.
  struct EngineCell {
    std::mutex mutex;
    std::optional<LoadedEngine> engine;
    InferenceThread inference;
  };
  using EngineHandle = std::shared_ptr<EngineCell>;

  virtual ~BasicEngineCache() = default;

  virtual std::expected<EngineHandle, std::string> get_or_load_whisper(std::filesystem::path model_path) = 0;
  virtual std::expected<EngineHandle, std::string> get_or_load_parakeet(std::filesystem::path model_path) = 0;
  virtual std::expected<EngineHandle, std::string> get_or_load_moonshine(std::filesystem::path model_path,
                                                                         sonorel::MoonshineVariant variant) = 0;
};

}  // namespace voxquill_lib::transcription
