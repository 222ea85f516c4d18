/*
 * Checks and trims text from whisper.cpp, walking it one UTF-8 sequence at a time with the helpers
 * from engines/utf8.h. The trimmer expects valid input, so the fault finder has to come first.
 */
#include "engines/whisper/whisper_text.h"

#include <cstdint>

#include "engines/utf8.h"

namespace sonorel::engines::whisper {
namespace {

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const auto seq = utf8_sequence_at(text, i);
    if (seq.width == 0) return Utf8Fault{i, 1};
    if (seq.valid < seq.width) {
      // The text ran out before the sequence did: with n = 3, a sequence at 1 of width 3 with 2
      // valid bytes gives 1 + 2 >= 3, so no length is reported.
      if (i + seq.valid >= n) return Utf8Fault{i, std::nullopt};
      return Utf8Fault{i, seq.valid};
    }
    i += seq.width;
  }
  return std::nullopt;
}

std::string trim_unicode_whitespace(std::string_view text) {
  // Walk code points once, remembering where the first and past the last non-space one lie.
  std::size_t begin = text.size(), end = 0, i = 0;
  while (i < text.size()) {
    std::size_t width = utf8_sequence_width(static_cast<unsigned char>(text[i]));
    if (width == 0 || i + width > text.size()) width = 1;  // not expected: input is validated
    if (!is_white_space(utf8_decode(text, i, width))) {
      if (begin == text.size()) begin = i;
      end = i + width;
    }
    i += width;
  }
  // Empty or all-space text leaves begin at text.size() and end at 0.
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

}  // namespace sonorel::engines::whisper
