#pragma once
// Turns a recognised utterance into timed segments: one per token, per word or per sentence.
// Token i spans [time i, time i+1), the last one 0.05 s. Words start at a token that begins with
// a space (or U+2581); tokens that are only whitespace are ignored. A sentence ends at a word
// containing '.', '?' or '!' anywhere (so "3.5" ends one), or at the last word.
#include <vector>

#include "engines/parakeet/recognized_utterance.h"
#include "sonorel/parakeet.h"
#include "sonorel/transcription_engine.h"

namespace sonorel::engines::parakeet {

std::vector<TranscriptSegment> convert_timestamps(const RecognizedUtterance& utterance, TimestampLevel level);
std::vector<TranscriptSegment> word_segments(const RecognizedUtterance& utterance);
std::vector<TranscriptSegment> sentence_segments(const RecognizedUtterance& utterance);

}  // namespace sonorel::engines::parakeet
