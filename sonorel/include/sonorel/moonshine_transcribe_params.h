#pragma once
#include <cstddef>
#include <optional>

namespace sonorel {

struct MoonshineTranscribeParams {
    // Decoder steps; absent = derived from the audio duration and the variant.
    std::optional<std::size_t> max_length;
};

}  // namespace sonorel
