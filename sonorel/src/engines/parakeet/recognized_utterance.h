#pragma once
#include <string>
#include <vector>

namespace sonorel::engines::parakeet {

// What the Parakeet decoder recognised in one waveform: the cleaned text, and one vocabulary string
// and one time (seconds) per emitted token, in emission order.
struct RecognizedUtterance {
  std::string text;
  std::vector<float> timestamps;
  std::vector<std::string> tokens;
};

}  // namespace sonorel::engines::parakeet
