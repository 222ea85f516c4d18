/*
 * Turns an error's kind and detail into a message and an optional source: Ort, Io and Shape show a
 * fixed message and give the detail as source, while the other named kinds put it in the message.
 */
#include "sonorel/parakeet.h"

#include <fmt/format.h>

namespace sonorel {

std::string ParakeetError::display() const {
  switch (kind_) {
    case ParakeetErrorKind::Ort:
      return "ORT error";
    case ParakeetErrorKind::Io:
      return "I/O error";
    case ParakeetErrorKind::Shape:
      return "Tensor shape error";
    case ParakeetErrorKind::InputNotFound:
      return fmt::format("Model input not found: {}", detail_);
    case ParakeetErrorKind::OutputNotFound:
      return fmt::format("Model output not found: {}", detail_);
    case ParakeetErrorKind::TensorShape:
      return fmt::format("Failed to get tensor shape for input: {}", detail_);
  }
  // Reached only when kind_ holds a value outside the cases above.
  return "Parakeet error";
}

std::optional<std::string> ParakeetError::source() const {
  switch (kind_) {
    case ParakeetErrorKind::Ort:
    case ParakeetErrorKind::Io:
    case ParakeetErrorKind::Shape:
      return detail_;
    default:
      return std::nullopt;
  }
}

}  // namespace sonorel
