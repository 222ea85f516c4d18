/*
 * Gives transcribe_audio() its Moonshine steps: load() settles the variant before asking the cache
 * for the engine, and params() passes no parameters of its own.
 */
#pragma once
// Moonshine's part of a transcription command: the model family read from the directory name,
// and the engine's default parameters.
#include <filesystem>
#include <optional>
#include <string>

#include "transcription/engine_cache.h"
#include "transcription/engine_lines.h"
#include "transcription/moonshine_path_variant.h"

namespace voxquill_lib::transcription {

// A template argument can't be a string literal, so the name is a variable; `inline` makes it one
// object program-wide, and EngineLines<kMoonshineName> the same type in every source file.
inline constexpr char kMoonshineName[] = "Moonshine";

template <class Engines>
class MoonshineTranscriber : public EngineLines<kMoonshineName> {
 public:
  using Engine = typename Engines::Moonshine;
  using Params = typename Engine::TranscribeParams;

  auto load(BasicEngineCache<Engines>& cache, const std::string& model_path) const {
    const std::filesystem::path path(model_path);
    auto v = moonshine_variant_from_path(path);
    const auto& log = transcription_log();
    log->debug("[Transcription] extracted Moonshine variant='{}' from path '{}'", v.text, v.last_component);
    // An unknown name is no error: "moonshine-small-en" logs "small" and goes on to load as Tiny.
    if (!v.known) {
      log->warn("[Transcription] unknown Moonshine variant '{}' in path '{}', defaulting to tiny", v.text,
                v.last_component);
    }
    return cache.get_or_load_moonshine(path, v.variant);
  }
  std::optional<Params> params() const { return std::nullopt; }
};

}  // namespace voxquill_lib::transcription
