#pragma once
// Which Moonshine model family a model directory holds, read from its name: the second
// "-"-separated piece of the last component ("moonshine-base-en" → base), "tiny" when there is
// none. Only "base" and "tiny" are known; anything else falls back to Tiny with a warning.
#include <filesystem>
#include <string>

#include "sonorel/moonshine.h"

namespace voxquill_lib::transcription {

struct MoonshinePathVariant {
  sonorel::MoonshineVariant variant = sonorel::MoonshineVariant::Tiny;
  std::string text;            // the piece that was looked at
  std::string last_component;  // the directory name it came from
  bool known = true;           // false when `text` was neither "base" nor "tiny"
};

MoonshinePathVariant moonshine_variant_from_path(const std::filesystem::path& model_path);

}  // namespace voxquill_lib::transcription
