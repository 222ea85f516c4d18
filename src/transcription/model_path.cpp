/*
 * The comparison and the file name both rest on one textual split of the path, so two paths that
 * compare equal also give the same name.
 */
#include "transcription/model_path.h"

#include <string_view>

namespace voxquill_lib::transcription {

std::vector<std::string> model_path_components(const std::filesystem::path& path) {
  const std::string& text = path.native();
  std::vector<std::string> out;
  const bool absolute = !text.empty() && text.front() == '/';
  if (absolute) out.emplace_back("/");
  std::size_t pos = 0;
  bool first = true;
  while (pos <= text.size()) {
    std::size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view piece(text.data() + pos, end - pos);
    // Leading, doubled and trailing slashes produce empty pieces, which are dropped. "./a//b/."
    // gives ".", "a", "b", while "/./a" gives "/", "a".
    if (!piece.empty() && (piece != "." || (first && !absolute && pos == 0))) out.emplace_back(piece);
    first = false;
    pos = end + 1;
  }
  return out;
}

bool same_model_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return model_path_components(a) == model_path_components(b);
}

std::string model_path_file_name(const std::filesystem::path& path) {
  auto parts = model_path_components(path);
  if (parts.empty()) return {};
  const std::string& last = parts.back();
  // "/models/" names "models", but "a/.." names nothing, as ".." is not resolved.
  if (last == "/" || last == "." || last == "..") return {};
  return last;
}

}  // namespace voxquill_lib::transcription
