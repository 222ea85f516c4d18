#include "audio/ffmpeg_banner.h"

namespace voxquill_lib::audio {

std::string without_ffmpeg_banner(std::string_view text) {
  if (!text.starts_with("ffmpeg version ")) return std::string(text);
  auto end_of_line = text.find('\n');
  while (end_of_line != std::string_view::npos) {
    auto line = text.substr(end_of_line + 1);
    // The banner's own lines are indented by two spaces; the first line that is not ends it.
    if (!line.starts_with("  ")) return std::string(line);
    end_of_line = text.find('\n', end_of_line + 1);
  }
  return std::string();
}

}  // namespace voxquill_lib::audio
