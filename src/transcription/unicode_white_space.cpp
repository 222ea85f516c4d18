/*
 * Trims white space from both ends of UTF-8 text, one character at a time: a sequence is checked
 * for well-formedness, decoded to its code point and then classified. The result is a view into
 * the caller's text and is valid only as long as that text is.
 */
#include "transcription/unicode_white_space.h"

#include <cstdint>
#include <string>

namespace voxquill_lib::transcription {
namespace {

// Length of the well-formed sequence at `i`, or 0 with `consumed` set to the invalid subpart's
// length (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& consumed) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  std::size_t len = 0;
  // These bounds apply to the second byte only. The narrowed ones below shut out overlong forms
  // (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    consumed = 1;
    return 0;
  }
  std::size_t j = 1;
  for (; j < len && i + j < s.size(); ++j) {
    const auto c = static_cast<unsigned char>(s[i + j]);
    const unsigned char l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
    if (c < l || c > h) break;
  }
  if (j == len) return len;
  // Counts the bytes that fitted before the fault or the end of the text: E2 82 41 gives 2.
  consumed = j;
  return 0;
}

// Needs a `len` that sequence_at() returned for the same position, since nothing is checked here.
// E3 80 80 gives 0x3000.
std::uint32_t decode(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Takes code points, not bytes: U+00A0 arrives in the text as C2 A0.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t consumed = 0;
    std::size_t len = sequence_at(text, begin, consumed);
    // Testing `len` first keeps decode() away from malformed bytes, and an invalid byte ends the
    // trimming.
    if (!len || !is_white_space(decode(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the lead byte of the last character.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t consumed = 0;
    std::size_t len = sequence_at(text, start, consumed);
    // The sequence must fill the whole step back. In "a", space, stray 80, the step covers two
    // bytes but the space is a sequence of one, so trimming stops and both are kept.
    if (len != end - start || !is_white_space(decode(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace voxquill_lib::transcription
