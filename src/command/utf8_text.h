#pragma once
// UTF-8 checks for bytes that come from outside programs and files.
#include <string>
#include <string_view>

namespace voxquill_lib::command {

// Decodes `bytes` as UTF-8, replacing each maximal ill-formed subsequence with one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (NUL bytes included).
bool is_valid_utf8(std::string_view bytes);

}  // namespace voxquill_lib::command
