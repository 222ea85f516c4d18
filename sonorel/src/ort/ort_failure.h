#pragma once
// A failure reported by ONNX Runtime (or by our loading of it), with the runtime's own message.
#include <expected>
#include <string>

namespace sonorel::ort {

struct OrtFailure {
  std::string message;
  int code = 0;  // the runtime's OrtErrorCode; 0 for failures of our own (library not found, ...)
};

template <typename T>
using OrtResult = std::expected<T, OrtFailure>;

}  // namespace sonorel::ort
