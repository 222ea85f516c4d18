/*
 * Measures, checks and decodes single UTF-8 sequences for callers that walk a text. The lead byte
 * fixes the width, the bytes after it are then checked one by one, and decoding is a separate step
 * that trusts its caller to have done that check.
 */
#include "engines/utf8.h"

namespace sonorel::engines {
namespace {

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The allowed range of the second byte, which excludes overlong forms, surrogates and code
// points past U+10FFFF.
bool second_byte_ok(unsigned char lead, unsigned char b) {
  switch (lead) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return is_continuation(b);
  }
}

}  // namespace

std::size_t utf8_sequence_width(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass U+10FFFF, so
  // they get width 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t width = utf8_sequence_width(lead);
  std::size_t valid = 1;
  // Stops at the end of the text too: E2 82 with nothing after it gives width 3, valid 2.
  while (valid < width && at + valid < text.size()) {
    const auto b = static_cast<unsigned char>(text[at + valid]);
    const bool ok = valid == 1 ? second_byte_ok(lead, b) : is_continuation(b);
    if (!ok) break;
    ++valid;
  }
  return {width, valid};
}

std::uint32_t utf8_decode(std::string_view text, std::size_t at, std::size_t width) {
  // Reads `width` bytes unchecked, so the sequence must be complete. E2 82 AC with width 3 gives
  // 0x2000 + 0x80 + 0x2C = U+20AC.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  switch (width) {
    case 1:
      return b(0);
    case 2:
      return (b(0) & 0x1Fu) << 6 | (b(1) & 0x3Fu);
    case 3:
      return (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
    default:
      return (b(0) & 0x07u) << 18 | (b(1) & 0x3Fu) << 12 | (b(2) & 0x3Fu) << 6 | (b(3) & 0x3Fu);
  }
}

}  // namespace sonorel::engines
