/*
 * Both functions walk the bytes with ICU's U8_NEXT, which advances the index and yields a negative
 * code point for ill-formed input.
 */
#include "command/utf8_text.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace voxquill_lib::command {

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t begin = i;
    UChar32 c;
    // For "a", FF, "b" the index goes 0, 1, 2, 3: "a" is copied, FF becomes the three-byte U+FFFD,
    // "b" is copied, so the output can outgrow the reservation.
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

}  // namespace voxquill_lib::command
