#pragma once
#include <cstddef>
#include <optional>

#include "sonorel/whisper.h"

namespace sonorel::engines::whisper {

// The error for a sample count whisper.cpp cannot take (none, or more than it can index).
std::optional<WhisperError> error_for_sample_count(std::size_t n_samples);

// The error for a whisper_full_with_state return code; nothing for 0 (success).
std::optional<WhisperError> error_for_full_return_code(int code);

}  // namespace sonorel::engines::whisper
