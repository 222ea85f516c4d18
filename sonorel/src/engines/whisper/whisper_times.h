#pragma once
#include <algorithm>
#include <cstdint>

namespace sonorel::engines::whisper {

// A whisper.cpp segment time (10 ms units) in seconds, kept inside [0, duration]: whisper.cpp
// reports times before the audio (t0 = -100726 when timestamps are off) and past its end (the
// 30 s window's end).
inline float segment_seconds(std::int64_t centiseconds, float duration) {
  const float seconds = static_cast<float>(centiseconds) / 100.0f;
  return std::clamp(seconds, 0.0f, duration);
}

}  // namespace sonorel::engines::whisper
