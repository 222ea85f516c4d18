/*
 * Builds the text of a Moonshine error from its kind plus either the stored detail or, for a
 * duration error, the stored seconds. source repeats the bare detail for the three kinds that wrap
 * a lower-level failure.
 */
#include "sonorel/moonshine.h"

#include <fmt/format.h>

namespace sonorel {

std::string MoonshineError::display() const {
  switch (kind_) {
    case MoonshineErrorKind::Ort:
      return fmt::format("ORT error: {}", detail_);
    case MoonshineErrorKind::Io:
      return fmt::format("I/O error: {}", detail_);
    case MoonshineErrorKind::Shape:
      return fmt::format("Tensor shape error: {}", detail_);
    case MoonshineErrorKind::ModelNotFound:
      return fmt::format("Model file not found: {}", detail_);
    case MoonshineErrorKind::TokenizerNotFound:
      return fmt::format("Tokenizer file not found: {}", detail_);
    case MoonshineErrorKind::OutputNotFound:
      return fmt::format("Model output not found: {}", detail_);
    case MoonshineErrorKind::Tokenization:
      return fmt::format("Tokenization error: {}", detail_);
    case MoonshineErrorKind::InvalidState:
      return fmt::format("Invalid state: {}", detail_);
    case MoonshineErrorKind::AudioDuration:
      return fmt::format("Audio duration must be between 0.1s and 64s, got {:.2f}s", seconds_);
    case MoonshineErrorKind::ModelNotLoaded:
      return "Model not loaded";
  }
  // The switch has no default label, so a compiler can warn when a newly added kind lacks its
  // text; this line covers a value that matches no case.
  return "Moonshine error";
}

std::optional<std::string> MoonshineError::source() const {
  switch (kind_) {
    case MoonshineErrorKind::Ort:
    case MoonshineErrorKind::Io:
    case MoonshineErrorKind::Shape:
      return detail_;
    // For the remaining kinds the message already says everything, so there is no separate cause.
    default:
      return std::nullopt;
  }
}

}  // namespace sonorel
