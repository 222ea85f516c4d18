/*
 * Gives transcribe_audio() its Parakeet steps: load() fetches the engine through the cache, then
 * params() sets up the transcription that follows.
 */
#pragma once
// Parakeet's part of a transcription command: its getter and sentence-level timestamps.
#include <filesystem>
#include <optional>
#include <string>

#include "transcription/engine_cache.h"
#include "transcription/engine_lines.h"

namespace voxquill_lib::transcription {

// Named and `inline` because it serves as a template argument that must be the same object in
// every source file.
inline constexpr char kParakeetName[] = "Parakeet";

template <class Engines>
class ParakeetTranscriber : public EngineLines<kParakeetName> {
 public:
  using Engine = typename Engines::Parakeet;
  using Params = typename Engine::TranscribeParams;

  auto load(BasicEngineCache<Engines>& cache, const std::string& model_path) const {
    return cache.get_or_load_parakeet(std::filesystem::path(model_path));
  }
  std::optional<Params> params() const {
    Params p;
    // Reaching the enum through the field avoids naming an engine library's type, so other Engines
    // fit too.
    p.timestamp_level = decltype(p.timestamp_level)::Sentence;
    return p;
  }
};

}  // namespace voxquill_lib::transcription
