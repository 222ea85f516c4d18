#pragma once
// Greedy decoding's arg-max, shared by the ONNX engines. A later value takes over unless the
// current best is strictly greater, so ties (and any comparison with NaN) go to the later index.
#include <cstddef>
#include <optional>
#include <span>

namespace sonorel::engines {

inline std::optional<std::size_t> argmax_last_wins(std::span<const float> values) {
  if (values.empty()) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (!(values[best] > values[i])) best = i;
  }
  return best;
}

}  // namespace sonorel::engines
