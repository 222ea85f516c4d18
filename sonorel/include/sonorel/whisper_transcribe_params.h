#pragma once
#include <optional>
#include <string>

namespace sonorel {

// The member initialisers are the defaults that apply when no record is given.
struct WhisperTranscribeParams {
    std::optional<std::string> language;  // a language code; absent = automatic detection
    std::optional<std::string> initial_prompt;
    bool translate = false;
    bool print_special = false;
    bool print_progress = false;
    bool print_realtime = false;
    bool print_timestamps = false;
    bool suppress_blank = true;
    bool suppress_non_speech_tokens = true;
    float no_speech_thold = 0.2f;
};

}  // namespace sonorel
