#include "text/unicode_white_space.h"

#include <cstdint>
#include <string>

#include "text/utf8_text.h"

namespace voxquill_lib::text {
namespace {

// The code point at `i` and its length, or length 0 when the sequence there is ill-formed.
std::size_t sequence_at(std::string_view s, std::size_t i, std::uint32_t& code_point) {
  const auto ch = decode_utf8_char(s, i);
  if (ch.code_point < 0) return 0;
  code_point = static_cast<std::uint32_t>(ch.code_point);
  return ch.length;
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::uint32_t code_point = 0;
    std::size_t len = sequence_at(text, begin, code_point);
    if (!len || !is_white_space(code_point)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the lead byte of the last character.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::uint32_t code_point = 0;
    std::size_t len = sequence_at(text, start, code_point);
    if (len != end - start || !is_white_space(code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace voxquill_lib::text
