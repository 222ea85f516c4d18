#pragma once
// UTF-8 checks for bytes that come from outside programs and files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace voxquill_lib::text {

// Decodes `bytes` as UTF-8, replacing each maximal ill-formed subsequence with one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (NUL bytes included).
bool is_valid_utf8(std::string_view bytes);

// One UTF-8 sequence: its code point, or -1 when ill-formed; and the bytes it spans (for an
// ill-formed one, its maximal ill-formed subsequence, at least 1).
struct Utf8Char {
  std::int32_t code_point;
  std::size_t length;
};

// The sequence starting at `at` (< bytes.size()).
Utf8Char decode_utf8_char(std::string_view bytes, std::size_t at);

}  // namespace voxquill_lib::text
