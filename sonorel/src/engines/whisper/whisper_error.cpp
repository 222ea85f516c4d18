/*
 * Builds the whisper error values, words them for display, and maps sample counts and
 * whisper.cpp's return codes onto them. Each factory fills only the field its code needs, and
 * display() picks the field to print by that same code, so a new code with data needs a change in
 * both places.
 */
#include "engines/whisper/whisper_return_codes.h"

#include <climits>
#include <utility>

#include <fmt/format.h>

namespace sonorel {

WhisperError WhisperError::null_byte(std::size_t index) {
  WhisperError e(WhisperErrorCode::NullByteInString);
  e.index_ = index;
  return e;
}

WhisperError WhisperError::generic(int code) {
  WhisperError e(WhisperErrorCode::GenericError);
  e.return_code_ = code;
  return e;
}

WhisperError WhisperError::init_error(std::string reason) {
  WhisperError e(WhisperErrorCode::InitError);
  // Reaches callers through source(); display() prints a fixed sentence for this code.
  e.detail_ = std::move(reason);
  return e;
}

WhisperError WhisperError::invalid_utf8(std::size_t index, std::optional<std::size_t> length) {
  WhisperError e(WhisperErrorCode::InvalidUtf8);
  e.index_ = index;
  // May be absent, in which case display() leaves the length out of its message.
  e.length_ = length;
  return e;
}

std::string WhisperError::display() const {
  switch (code_) {
    case WhisperErrorCode::InvalidModelPath:
      return "The model path is not valid UTF-8.";
    case WhisperErrorCode::NullByteInString:
      return fmt::format("A null byte was detected in a user-provided string. Index: {}", index_);
    case WhisperErrorCode::InitError:
      return "Failed to create a new whisper context.";
    case WhisperErrorCode::NullByteInLanguage:
      return "Language contains null byte";
    case WhisperErrorCode::NullByteInPrompt:
      return "Initial prompt contains null byte";
    case WhisperErrorCode::NoSamples:
      return "Input sample buffer was empty.";
    case WhisperErrorCode::TooManySamples:
      return "Input sample buffer is too long.";
    case WhisperErrorCode::SpectrogramError:
      return "Failed to calculate the spectrogram for some reason.";
    case WhisperErrorCode::EncodeError:
      return "Failed to run the encoder.";
    case WhisperErrorCode::DecodeError:
      return "Failed to run the decoder.";
    case WhisperErrorCode::GenericError:
      return fmt::format("Generic whisper error. Varies depending on the function. Error code: {}", return_code_);
    case WhisperErrorCode::NullPointer:
      return "Whisper returned a null pointer.";
    case WhisperErrorCode::InvalidUtf8:
      if (length_) {
        return fmt::format("Invalid UTF-8 detected in a string from Whisper. Index: {}, Length: {}.", index_, *length_);
      }
      return fmt::format("Invalid UTF-8 detected in a string from Whisper. Index: {}.", index_);
  }
  // The switch has no default, so a value that matches no case ends up here.
  return "Unknown whisper error.";
}

std::optional<std::string> WhisperError::source() const {
  // Errors built without a detail report no source, and so does init_error with an empty reason.
  if (detail_.empty()) return std::nullopt;
  return detail_;
}

}  // namespace sonorel

namespace sonorel::engines::whisper {

std::optional<WhisperError> error_for_sample_count(std::size_t n_samples) {
  if (n_samples == 0) return WhisperError(WhisperErrorCode::NoSamples);
  // whisper.cpp takes the count as an int: 2147483647 samples pass, one more is refused.
  if (n_samples > static_cast<std::size_t>(INT_MAX)) return WhisperError(WhisperErrorCode::TooManySamples);
  return std::nullopt;
}

std::optional<WhisperError> error_for_full_return_code(int code) {
  // Zero is success, so an empty result means "no error". Codes without a case of their own keep
  // their number: -3 is displayed as "Error code: -3".
  switch (code) {
    case 0:
      return std::nullopt;
    case -1:
      return WhisperError(WhisperErrorCode::SpectrogramError);
    case 7:
      return WhisperError(WhisperErrorCode::EncodeError);
    case 8:
      return WhisperError(WhisperErrorCode::DecodeError);
    default:
      return WhisperError::generic(code);
  }
}

}  // namespace sonorel::engines::whisper
