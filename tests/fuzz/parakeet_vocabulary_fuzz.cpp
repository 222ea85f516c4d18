// Any text as a Parakeet vocab.txt; then the table's first and last ids are read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/parakeet/parakeet_vocabulary.h"

namespace sp = sonorel::engines::parakeet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto vocabulary = sp::ParakeetVocabulary::parse(text);
  if (!vocabulary) return 0;
  if (vocabulary->size() == 0 || vocabulary->size() > sp::ParakeetVocabulary::kMaxTokenId + 1) __builtin_trap();
  const auto blank = vocabulary->blank_idx();
  if (blank && (*blank < 0 || static_cast<std::size_t>(*blank) >= vocabulary->size())) __builtin_trap();
  // Texts come from the input and only get shorter.
  if ((*vocabulary)[0].size() > size || (*vocabulary)[vocabulary->size() - 1].size() > size) __builtin_trap();
  return 0;
}
