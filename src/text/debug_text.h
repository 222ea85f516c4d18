#pragma once
// Paths and names quoted with escapes the way the log lines and error texts show them.
#include <string>
#include <string_view>

namespace voxquill_lib::text {

// "\"...\"": quotes, backslashes and control characters escaped, invalid bytes as \xNN.
std::string debug_quoted(std::string_view text);
// "Some(\"...\")" or "None".
std::string debug_optional_quoted(const std::string* text);

}  // namespace voxquill_lib::text
