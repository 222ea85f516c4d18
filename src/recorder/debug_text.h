#pragma once
// Text forms used in the recorder's answers and log lines: paths quoted with escapes the way the
// log lines show them, and paths made into valid UTF-8 for the interface.
#include <string>
#include <string_view>

namespace voxquill_lib::recorder {

bool is_valid_utf8(std::string_view text);
// Each maximal invalid subsequence becomes U+FFFD.
std::string lossy_utf8(std::string_view text);
// "\"...\"": quotes, backslashes and control characters escaped, invalid bytes as \xNN.
std::string debug_quoted(std::string_view text);
// "Some(\"...\")" or "None".
std::string debug_optional_quoted(const std::string* text);

}  // namespace voxquill_lib::recorder
