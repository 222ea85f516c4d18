#pragma once
// The UTF-8 sequence walk the engines share.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sonorel::engines {

// Length of the encoded sequence a lead byte announces; 0 for bytes that cannot lead.
std::size_t utf8_sequence_width(unsigned char lead);

struct Utf8Sequence {
  std::size_t width;  // what the lead byte announces; 0 when it cannot lead
  std::size_t valid;  // bytes of the sequence that are well formed so far (at least 1); equal to
                      // `width` for a complete sequence, else the maximal invalid subpart
};

// The sequence starting at `at` (< text.size()).
Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t at);

// The code point of the `width`-byte sequence at `at`.
std::uint32_t utf8_decode(std::string_view text, std::size_t at, std::size_t width);

}  // namespace sonorel::engines
