/*
 * Cuts the model directory's name at its dashes and maps the second piece to a variant, keeping
 * the texts it used so that the caller can log them.
 */
#include "transcription/moonshine_path_variant.h"

#include <string_view>
#include <vector>

#include "transcription/model_path.h"

namespace voxquill_lib::transcription {

MoonshinePathVariant moonshine_variant_from_path(const std::filesystem::path& model_path) {
  MoonshinePathVariant out;
  out.last_component = model_path_file_name(model_path);
  std::vector<std::string_view> pieces;
  // The pieces are views into out.last_component, which must stay unchanged until the chosen one
  // is copied.
  std::string_view name = out.last_component;
  std::size_t pos = 0;
  for (;;) {
    std::size_t dash = name.find('-', pos);
    pieces.push_back(name.substr(pos, dash == std::string_view::npos ? std::string_view::npos : dash - pos));
    if (dash == std::string_view::npos) break;
    pos = dash + 1;
  }
  // "moonshine" alone, or an empty name, has one piece and counts as a known "tiny";
  // "moonshine--base" has an empty second piece and ends up unknown.
  out.text = pieces.size() >= 2 ? std::string(pieces[1]) : std::string("tiny");
  if (out.text == "base") {
    out.variant = sonorel::MoonshineVariant::Base;
  } else if (out.text == "tiny") {
    out.variant = sonorel::MoonshineVariant::Tiny;
  } else {
    out.variant = sonorel::MoonshineVariant::Tiny;
    out.known = false;
  }
  return out;
}

}  // namespace voxquill_lib::transcription
