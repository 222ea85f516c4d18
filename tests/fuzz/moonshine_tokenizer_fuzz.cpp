// Any text as a Moonshine tokenizer.json, then decoding of every id it names plus ids it does not.
// Whatever the table holds, decoded text is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "engines/moonshine/moonshine_tokenizer.h"
#include "engines/parakeet/parakeet_vocabulary.h"
#include "sonorel/log.h"

namespace sm = sonorel::engines::moonshine;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sonorel::set_log_callback([](sonorel::LogLevel, const char*, const char*, void*) {}, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!sonorel::engines::parakeet::is_valid_utf8(sm::utf8_lossy(text))) __builtin_trap();

  auto tokenizer = sm::MoonshineTokenizer::parse(text);
  if (!tokenizer) return 0;
  std::vector<std::int64_t> ids = {-1, std::numeric_limits<std::int64_t>::max(), 1ll << 32};
  for (const auto& [id, token] : tokenizer->id_to_token) {
    if (ids.size() > 256) break;
    ids.push_back(id);
  }
  for (std::uint32_t id : tokenizer->special_ids) ids.push_back(id);
  if (!sonorel::engines::parakeet::is_valid_utf8(sm::decode_moonshine_tokens(*tokenizer, ids))) __builtin_trap();
  return 0;
}
