#pragma once
// Trimming of text that comes from the speech engines.
#include <string_view>

namespace voxquill_lib::text {

// Removes leading and trailing characters with the Unicode White_Space property (tabs, line
// breaks, NBSP, U+3000 and the rest); anything inside, and any invalid byte, is kept.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace voxquill_lib::text
