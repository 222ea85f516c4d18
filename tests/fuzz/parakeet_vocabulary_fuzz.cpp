// Any text as a Parakeet vocab.txt.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/parakeet/parakeet_vocabulary.h"

namespace sp = sonorel::engines::parakeet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto vocabulary = sp::ParakeetVocabulary::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!vocabulary) return 0;
  if (vocabulary->tokens.size() > sp::ParakeetVocabulary::kMaxTokenId + 1) __builtin_trap();
  if (vocabulary->blank_idx &&
      (*vocabulary->blank_idx < 0 || static_cast<std::size_t>(*vocabulary->blank_idx) >= vocabulary->tokens.size()))
    __builtin_trap();
  return 0;
}
