/*
 * Renders text in double quotes with escapes, so that control characters and broken UTF-8 stay
 * visible in logs and errors. The text is walked one UTF-8 sequence at a time, and a null pointer
 * to the optional form gives None instead of quotes.
 */
#include "text/debug_text.h"

#include <cstdint>

#include <fmt/format.h>

#include "text/utf8_text.h"

namespace voxquill_lib::text {

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when it is invalid. On 0, `bad` is the length
// of the maximal invalid subpart to replace (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto ch = decode_utf8_char(s, i);
  bad = ch.length;
  // A negative code point marks an invalid sequence.
  return ch.code_point < 0 ? 0 : ch.length;
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t bad;
    const std::size_t n = sequence_at(text, i, bad);
    if (n == 0) {
      // Each bad byte is shown on its own, so a lone FF becomes \xFF; the cast keeps bytes above
      // 7F from turning negative.
      for (std::size_t k = 0; k < bad; ++k) out += fmt::format("\\x{:02X}", static_cast<std::uint8_t>(text[i + k]));
      i += bad;
      continue;
    }
    const char c = text[i];
    if (n == 1) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\0':
          out += "\\0";
          break;
        default:
          if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F)
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<std::uint8_t>(c)));
          else
            out += c;
      }
    } else {
      // Valid multi-byte characters are copied unchanged.
      out.append(text.substr(i, n));
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string debug_optional_quoted(const std::string* text) {
  return text == nullptr ? std::string("None") : "Some(" + debug_quoted(*text) + ")";
}

}  // namespace voxquill_lib::text
