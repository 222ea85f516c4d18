#pragma once
// Small UTF-8 helpers for text that comes from outside (engine output, a child's stderr).
#include <string>
#include <string_view>

namespace voxquill_lib::transcription {

// Decodes `bytes` as UTF-8, replacing each maximal invalid subpart with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Removes leading and trailing characters with the Unicode White_Space property (tabs, line
// breaks, NBSP, U+3000 and the rest); anything inside, and any invalid byte, is kept.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace voxquill_lib::transcription
