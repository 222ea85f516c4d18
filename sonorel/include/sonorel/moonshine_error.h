#pragma once
// MoonshineError: the failures of the Moonshine engine. Ort, Io and Shape wrap an inner error
// (its text is part of the display text and also the source()); the others carry their own detail.
#include <optional>
#include <string>

#include "sonorel/error_kind.h"

namespace sonorel::engines::moonshine {

enum class MoonshineErrorKind {
    Ort,                // "ORT error: {inner}"
    Io,                 // "I/O error: {inner}"
    Shape,              // "Tensor shape error: {inner}"
    ModelNotFound,      // "Model file not found: {path}"
    TokenizerNotFound,  // "Tokenizer file not found: {path}"
    OutputNotFound,     // "Model output not found: {name}"
    Tokenization,       // "Tokenization error: {message}"
    InvalidState,       // "Invalid state: {message}"
    AudioDuration,      // "Audio duration must be between 0.1s and 64s, got {:.2}s"
    ModelNotLoaded,     // "Model not loaded"
};

class MoonshineError final : public ErrorKind {
public:
    MoonshineError(MoonshineErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
    static MoonshineError audio_duration(float seconds) {
        MoonshineError e(MoonshineErrorKind::AudioDuration, {});
        e.seconds_ = seconds;
        return e;
    }
    static MoonshineError model_not_loaded() { return {MoonshineErrorKind::ModelNotLoaded, {}}; }

    MoonshineErrorKind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    float seconds() const { return seconds_; }

    std::string display() const override;
    std::optional<std::string> source() const override;

private:
    MoonshineErrorKind kind_;
    std::string detail_;
    float seconds_ = 0.0f;
};

}  // namespace sonorel::engines::moonshine
