#pragma once
#include <cstdint>

namespace sonorel {

// Granularity of Parakeet segments.
enum class TimestampLevel : std::uint8_t {
    Token = 0,
    Word = 1,
    Sentence = 2,
};

}  // namespace sonorel
