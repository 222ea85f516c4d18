#pragma once
#include <string>

namespace sonorel {

// One timed piece of a transcript. `text` is exactly what the engine produced (untrimmed).
struct TranscriptSegment {
    float start = 0.0f;  // seconds from the first sample
    float end = 0.0f;    // seconds from the first sample
    std::string text;

    bool operator==(const TranscriptSegment&) const = default;
};

}  // namespace sonorel
