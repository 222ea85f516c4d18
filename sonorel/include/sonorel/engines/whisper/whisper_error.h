#pragma once
// The errors of the whisper.cpp wrapper, one kind with a code and the numbers its text needs.
#include <cstddef>
#include <optional>
#include <string>

#include "sonorel/error_kind.h"

namespace sonorel::engines::whisper {

enum class WhisperErrorCode {
    InvalidModelPath,       // the path is not valid UTF-8
    NullByteInString,       // NUL inside the model path; `index` is its byte position
    InitError,              // whisper.cpp gave no context or no state (or the file was refused)
    NullByteInLanguage,
    NullByteInPrompt,
    NoSamples,
    TooManySamples,         // more samples than whisper.cpp can index
    SpectrogramError,       // whisper_full_with_state returned -1
    EncodeError,            // ... returned 7
    DecodeError,            // ... returned 8
    GenericError,           // ... returned any other nonzero code; `code` holds it
    NullPointer,            // a segment text was null
    InvalidUtf8,            // `index` = valid prefix length; `length` = bad sequence length, or
                            // absent when the text ends inside an incomplete sequence
};

class WhisperError final : public ErrorKind {
public:
    explicit WhisperError(WhisperErrorCode code) : code_(code) {}
    WhisperErrorCode code() const { return code_; }

    static WhisperError null_byte(std::size_t index);
    static WhisperError generic(int code);
    static WhisperError invalid_utf8(std::size_t index, std::optional<std::size_t> length);

    std::string display() const override;

private:
    WhisperErrorCode code_;
    std::size_t index_ = 0;
    std::optional<std::size_t> length_;
    int return_code_ = 0;
};

// The error for a sample count whisper.cpp cannot take (none, or more than it can index).
std::optional<WhisperError> error_for_sample_count(std::size_t n_samples);

// The error for a whisper_full_with_state return code; nothing for 0 (success).
std::optional<WhisperError> error_for_full_return_code(int code);

}  // namespace sonorel::engines::whisper
