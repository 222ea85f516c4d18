#include "logging/clip.h"

#include <fmt/format.h>

namespace logging {

std::string clip(std::string_view text) {
  if (text.size() <= clip_characters) return std::string(text);
  std::size_t end = 0;
  for (std::size_t characters = 0; end < text.size(); ++end) {
    // A byte that is not a continuation byte (10xxxxxx) starts the next character.
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && characters++ == clip_characters) break;
  }
  if (end == text.size()) return std::string(text);
  return fmt::format("{}… ({} bytes)", text.substr(0, end), text.size());
}

}  // namespace logging
