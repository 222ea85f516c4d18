#pragma once
#include <optional>
#include <string>
#include <vector>

#include "sonorel/transcript_segment.h"

namespace sonorel {

// The result of one transcription. `segments` is filled by Whisper (one per decoded segment) and
// Parakeet (at the requested TimestampLevel) and left absent by Moonshine; a present list may be
// empty.
struct Transcript {
    std::string text;
    std::optional<std::vector<TranscriptSegment>> segments;

    bool operator==(const Transcript&) const = default;
};

}  // namespace sonorel
