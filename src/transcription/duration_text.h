#pragma once
#include <chrono>
#include <string>

namespace voxquill_lib::transcription {

// "1.52s", "830ms", "12.5µs", "40ns": the largest unit in which the value is at least 1, with
// up to two decimals and no trailing zeros.
std::string duration_text(std::chrono::nanoseconds d);

}  // namespace voxquill_lib::transcription
