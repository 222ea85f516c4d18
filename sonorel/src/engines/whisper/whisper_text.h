#pragma once
// Text checks for what whisper.cpp hands back.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sonorel::engines::whisper {

struct Utf8Fault {
  std::size_t valid_up_to;            // bytes of valid text before the fault
  std::optional<std::size_t> length;  // bytes of the invalid sequence; absent when the text
                                      // ends inside an incomplete sequence
};

// The first UTF-8 fault of `text`, or nothing when it is valid.
std::optional<Utf8Fault> find_utf8_fault(std::string_view text);

// `text` (valid UTF-8) without Unicode White_Space at either end.
std::string trim_unicode_whitespace(std::string_view text);

}  // namespace sonorel::engines::whisper
