/*
 * Steps through bytes with ICU's U8_NEXT, which moves the index past one character or one
 * ill-formed stretch and gives a negative code point for the latter. The three functions differ in
 * their answer to that negative value: substitute a replacement, stop with false, or report -1
 * with the length.
 */
#include "text/utf8_text.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace voxquill_lib::text {

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  // A starting size only, since one bad byte becomes three: 41 FF 42 turns into five bytes.
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t begin = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(bytes.data() + begin, static_cast<std::size_t>(i - begin));
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

Utf8Char decode_utf8_char(std::string_view bytes, std::size_t at) {
  // No sequence is longer than four bytes, so a window of four reads the same as the whole text.
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
  // Needs `at` below bytes.size(); past the end the subtraction would wrap.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - at, 4));
  std::int32_t i = 0;
  UChar32 c;
  U8_NEXT(s, i, length, c);
  return {c < 0 ? -1 : static_cast<std::int32_t>(c), static_cast<std::size_t>(i)};
}

}  // namespace voxquill_lib::text
